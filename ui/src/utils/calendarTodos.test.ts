import { describe, expect, it } from 'vitest'
import type { Todo } from '@/types/todo'
import type { Setting } from '@/utils/settingKeys'
import { createIdGenerator } from './todoId'
import { dayCompletionOrder, dayLists, importCopies, todosOfDays } from './calendarTodos'

const todo = (id: string, date: number, fields: Partial<Todo> = {}): Todo => ({
  id,
  title: id,
  completed: false,
  date,
  sort_order: 1,
  ...fields,
})

describe('day lists', () => {
  it('keeps loaded order, attaches sub-to-dos of the same day, and joins chosen days in grid order', () => {
    const loaded = [
      todo('a', 1),
      todo('b', 2),
      todo('a1', 1, { parent_id: 'a' }),
      todo('c', 1),
      todo('occ', 1, { repeat: 'daily' }),
      todo('occ1', 1, { repeat: 'daily', parent_id: 'occ' }),
    ]
    const lists = dayLists(loaded)
    expect(lists.get(1)!.map((t) => t.id)).toEqual(['a', 'c', 'occ'])
    expect(lists.get(1)![0].children!.map((t) => t.id)).toEqual(['a1'])
    expect(lists.get(1)![2].children!.map((t) => t.id)).toEqual(['occ1'])
    expect(todosOfDays([2, 1, 3], lists).map((t) => t.id)).toEqual(['b', 'a', 'c', 'occ'])
  })

  it('holds very many to-dos of one day', () => {
    const loaded = Array.from({ length: 5000 }, (_, i) => todo(`t${i}`, 7, { sort_order: i + 1 }))
    expect(dayLists(loaded).get(7)).toHaveLength(5000)
  })
})

describe('importing into chosen days', () => {
  it('makes two copies per day for two lines into three days, with fresh ids and numbers after each day', () => {
    const parsed = [
      { id: 'x', title: '一', completed: false },
      { id: 'y', title: '二', completed: true, content: '说明' },
    ]
    const counts: Record<number, number> = { 10: 0, 11: 3, 12: 1 }
    const copies = importCopies(parsed, [10, 11, 12], (day) => counts[day], createIdGenerator())
    expect(copies).toHaveLength(6)
    expect(new Set(copies.map((c) => c.id)).size).toBe(6)
    expect(copies.map((c) => [c.date, c.title, c.sort_order])).toEqual([
      [10, '一', 1],
      [10, '二', 2],
      [11, '一', 4],
      [11, '二', 5],
      [12, '一', 2],
      [12, '二', 3],
    ])
    expect(copies[1]).toMatchObject({ completed: true, content: '说明', parent_id: null })
  })

  it('points sub-items at their parent copy of the same day', () => {
    const parsed = [
      { id: 'p', title: 'P', completed: false },
      { id: 'c', title: 'C', completed: false, parent_id: 'p' },
    ]
    const copies = importCopies(parsed, [1, 2], () => 0, createIdGenerator())
    expect(copies[1].parent_id).toBe(copies[0].id)
    expect(copies[3].parent_id).toBe(copies[2].id)
  })
})

describe('completion order of a day', () => {
  const day = () => [todo('a', 1), todo('b', 1, { completed: true }), todo('other', 2), todo('c', 1)]

  it.each<[string, string, boolean, Setting['mainWindow'], string[] | null]>([
    ['completed goes to the bottom', 'a', true, {}, ['b', 'c', 'a']],
    ['reopened goes after the uncompleted ones', 'b', false, {}, ['a', 'c', 'b']],
    ['nothing moves when the title click completes', 'a', true, { clickTitleAction: 'complete' }, null],
    ['nothing moves with completed-to-bottom off', 'a', true, { completedToBottom: 'false' }, null],
  ])('%s', (_, id, completed, mainWindow, expected) => {
    const loaded = day()
    const item = loaded.find((t) => t.id === id)!
    item.completed = completed
    const order = dayCompletionOrder(loaded, item, { mainWindow })
    expect(order?.map((t) => t.id) ?? null).toEqual(expected)
    if (order) expect(order.map((t) => t.sort_order)).toEqual([1, 2, 3])
  })
})
