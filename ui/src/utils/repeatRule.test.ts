import { describe, expect, it } from 'vitest'
import type { Todo, TodoRepeatItem } from '@/types/todo'
import { formatRepeatDays, occurrencesBetween, occurrencesOn, occursOn, parseRepeatDays } from './repeatRule'
import { collectPostponed } from './postpone'
import { occurrenceCases } from './repeatRuleCases'
import { createIdGenerator } from './todoId'

const template = (id: string, fields: Partial<Todo> = {}): Todo => ({
  id,
  title: id,
  completed: false,
  date: 20240101,
  sort_order: 1,
  repeat: 'daily',
  repeat_days: null,
  repeat_start_date: null,
  repeat_end_date: null,
  parent_id: null,
  ...fields,
})

const row = (todoId: string, date: number, fields: Partial<TodoRepeatItem> = {}): TodoRepeatItem => ({
  id: `${todoId}@${date}`,
  todo_id: todoId,
  title: `${todoId} on ${date}`,
  completed: false,
  date,
  sort_order: 5,
  deleted: 0,
  ...fields,
})

function lookupIn(rows: TodoRepeatItem[]) {
  return async (todoId: string, date: number) => rows.find((r) => r.todo_id === todoId && r.date === date)
}

describe('occursOn', () => {
  it.each(occurrenceCases)('%s', (_, fields, date, expected) => {
    expect(occursOn(template('t', fields), date)).toBe(expected)
  })

  it('no repeat never occurs', () => {
    expect(occursOn(template('t', { repeat: null }), 20240304)).toBe(false)
  })

  it('round-trips repeat day lists', () => {
    expect(formatRepeatDays(['0', '2'])).toBe(',0,2,')
    expect(formatRepeatDays([])).toBe('')
    expect(parseRepeatDays(',0,2,')).toEqual(['0', '2'])
    expect(parseRepeatDays(null)).toEqual([])
  })
})

describe('occurrences of a date', () => {
  it('a template with no row is a virtual, uncompleted copy with the template id', async () => {
    const [occurrence] = await occurrencesOn([template('t', { completed: true })], 20240304, lookupIn([]))
    expect(occurrence).toMatchObject({ id: 't', date: 20240304, completed: false, repeat_virtual: true, repeat: 'daily' })
  })

  it('a stored row overlays the template, keeps its plan; a deleted row hides it', async () => {
    const templates = [template('a', { repeat_days: null, color: 'red', time: '09:00' }), template('b')]
    const rows = [row('a', 20240304, { completed: true, color: 'blue', time: '10:00' }), row('b', 20240304, { deleted: 1 })]
    const list = await occurrencesOn(templates, 20240304, lookupIn(rows))
    expect(list).toHaveLength(1)
    expect(list[0]).toMatchObject({
      id: 'a@20240304',
      todo_id: 'a',
      completed: true,
      color: 'blue',
      time: '10:00',
      repeat: 'daily',
      repeat_virtual: false,
    })
  })
})

describe('occurrences of a range', () => {
  it('orders by date, then template order, and tests each day', async () => {
    const templates = [
      template('weekly', { repeat: 'weekly', repeat_days: ',0,' }),
      template('daily', { repeat_start_date: 20240305 }),
      template('ending', { repeat_end_date: 20240304 }),
    ]
    const rows = [row('daily', 20240306, { deleted: 1 })]
    const list = await occurrencesBetween(templates, 20240303, 20240306, lookupIn(rows))
    expect(list.map((o) => `${o.date}:${o.todo_id ?? o.id}`)).toEqual([
      '20240303:ending',
      '20240304:weekly',
      '20240304:ending',
      '20240305:daily',
    ])
  })
})

describe('collectPostponed', () => {
  const plain = (id: string, fields: Partial<Todo> = {}): Todo => ({ ...template(id), repeat: null, ...fields })
  const rows = [
    plain('p', { date: 20240101 }),
    plain('c1', { parent_id: 'p', date: 20240101 }),
    plain('c2', { parent_id: 'p', date: 20240101, completed: true }),
    plain('lone', { date: 20240102 }),
    plain('orphan', { parent_id: 'gone' }),
  ]
  const lookup = {
    getTodosByIds: async (ids: string[]) => rows.filter((r) => ids.includes(r.id)),
    getTodosByParentIds: async (ids: string[]) => rows.filter((r) => r.parent_id && ids.includes(r.parent_id)),
  }

  it('moves a family whole, each member once, completed members included', async () => {
    const moved = await collectPostponed([rows[0], rows[1]], lookup, 20240301)
    expect(moved.map((t) => t.id)).toEqual(['p', 'c1', 'c2'])
    expect(moved.every((t) => t.date === 20240301)).toBe(true)
  })

  it('an overdue sub-to-do brings its parent and siblings; an orphan moves alone', async () => {
    expect((await collectPostponed([rows[1]], lookup, 20240301)).map((t) => t.id)).toEqual(['p', 'c1', 'c2'])
    expect((await collectPostponed([rows[4], rows[3]], lookup, 20240301)).map((t) => t.id)).toEqual(['orphan', 'lone'])
  })
})

describe('generateId', () => {
  it('gives 15 digits and never the same twice in one millisecond', () => {
    const times = [new Date(2024, 2, 1, 9, 5, 7, 42), new Date(2024, 2, 1, 9, 5, 7, 42), new Date(2024, 2, 1, 9, 5, 7, 43)]
    let i = 0
    const generateId = createIdGenerator(() => times[Math.min(i++, times.length - 1)])
    expect(generateId()).toBe('240301090507042')
    expect(generateId()).toBe('240301090507043')
  })

  it('gives thousands at once, one millisecond apart, without waiting for the clock', () => {
    const frozen = new Date(2024, 2, 1, 9, 5, 7, 998)
    const generateId = createIdGenerator(() => frozen)
    const ids = Array.from({ length: 3000 }, generateId)
    expect(new Set(ids).size).toBe(3000)
    expect(ids[0]).toBe('240301090507998')
    expect(ids[2]).toBe('240301090508000')
    expect(ids.every((id, i) => i === 0 || id > ids[i - 1])).toBe(true)
  })
})
