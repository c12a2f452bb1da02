import { describe, expect, it } from 'vitest'
import { orderForAi } from './selectTodos'
import type { Todo } from '@/types/todo'

const record = (id: string, date: number, sort_order: number) => ({ id, title: id, completed: false, date, sort_order }) as Todo

describe('orderForAi', () => {
  it('orders by date, then sort order, keeping ties in their order', () => {
    const list = [record('c', 20250103, 1), record('b2', 20250102, 2), record('b1', 20250102, 1), record('tie1', 20250101, 5), record('tie2', 20250101, 5)]
    expect(orderForAi(list).map((t) => t.id)).toEqual(['tie1', 'tie2', 'b1', 'b2', 'c'])
  })
})
