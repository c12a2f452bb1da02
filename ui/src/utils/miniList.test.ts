import { describe, expect, it } from 'vitest'
import type { Todo } from '@/types/todo'
import { beyondDragThreshold, miniRows } from './miniList'

const todo = (id: string, fields: Partial<Todo> = {}): Todo => ({ id, title: id, completed: false, date: 1, sort_order: 1, ...fields })

describe('mini rows', () => {
  const list = [
    todo('done-with-open', { completed: true }),
    todo('open-child', { parent_id: 'done-with-open' }),
    todo('done-child', { parent_id: 'done-with-open', completed: true }),
    todo('all-done', { completed: true }),
    todo('all-done-child', { parent_id: 'all-done', completed: true }),
    todo('open'),
  ]
  const shape = (rows: ReturnType<typeof miniRows>) => rows.map((r) => [r.todo.id, r.children.map((c) => c.id)])

  it('shows everything in list order', () => {
    expect(shape(miniRows(list, false))).toEqual([
      ['done-with-open', ['open-child', 'done-child']],
      ['all-done', ['all-done-child']],
      ['open', []],
    ])
  })

  it('with only the uncompleted, keeps a completed parent for its open child only', () => {
    expect(shape(miniRows(list, true))).toEqual([
      ['done-with-open', ['open-child']],
      ['open', []],
    ])
  })
})

describe('window drag threshold', () => {
  it.each([
    [5, 0, false],
    [0, -5, false],
    [6, 0, true],
    [0, -6, true],
    [4, 4, false],
  ])('a pointer %i,%i away from the press starts a drag: %s', (dx, dy, expected) => {
    expect(beyondDragThreshold({ x: 100, y: 100 }, { x: 100 + dx, y: 100 + dy })).toBe(expected)
  })
})
