import { describe, expect, it } from 'vitest'
import {
  bindValue,
  fieldsUpdate,
  needPostponeTodos,
  repeatItemsByDateRange,
  repeatedTodosByDateRange,
  repeatedTodosOnDate,
  todosByDateRange,
} from './todoStatements'
import { toTodo } from './todoService'
import { toTodoRepeatItem } from './todoRepeatItemService'

describe('bindValue', () => {
  it.each([
    [true, 1],
    [false, 0],
    [undefined, null],
    [null, null],
    ['x', 'x'],
    [0, 0],
  ])('%s -> %s', (value, bound) => expect(bindValue(value)).toBe(bound))
})

describe('fieldsUpdate', () => {
  it('numbers the fields and puts the id last', () => {
    const s = fieldsUpdate({ title: 't', completed: false, postpone_auto: undefined }, ['title', 'completed', 'postpone_auto'], 'id1')
    expect(s).toEqual({
      query: 'UPDATE todos SET title = $1, completed = $2, postpone_auto = $3 WHERE id = $4',
      values: ['t', 0, null, 'id1'],
    })
  })

  it('sends nothing without fields', () => {
    expect(fieldsUpdate({}, [], 'id1')).toBeNull()
  })
})

describe('optional bounds', () => {
  it.each([
    [undefined, undefined, 'SELECT * FROM todos WHERE repeat IS NULL ORDER BY sort_order ASC', []],
    [20250101, undefined, 'SELECT * FROM todos WHERE repeat IS NULL AND date >= $1 ORDER BY sort_order ASC', [20250101]],
    [undefined, 20250131, 'SELECT * FROM todos WHERE repeat IS NULL AND date <= $1 ORDER BY sort_order ASC', [20250131]],
    [
      20250101,
      20250131,
      'SELECT * FROM todos WHERE repeat IS NULL AND date >= $1 AND date <= $2 ORDER BY sort_order ASC',
      [20250101, 20250131],
    ],
  ])('todos from %s to %s', (start, end, query, values) => {
    expect(todosByDateRange(start, end)).toEqual({ query, values })
  })

  it.each([
    [undefined, undefined, 'SELECT * FROM todos WHERE repeat IS NOT NULL ORDER BY sort_order ASC', []],
    [
      20250101,
      undefined,
      'SELECT * FROM todos WHERE repeat IS NOT NULL AND (repeat_end_date IS NULL OR repeat_end_date = 0 OR repeat_end_date >= $1) ORDER BY sort_order ASC',
      [20250101],
    ],
    [
      undefined,
      20250131,
      'SELECT * FROM todos WHERE repeat IS NOT NULL AND (repeat_start_date IS NULL OR repeat_start_date <= $1) ORDER BY sort_order ASC',
      [20250131],
    ],
    [
      20250101,
      20250131,
      'SELECT * FROM todos WHERE repeat IS NOT NULL AND (repeat_end_date IS NULL OR repeat_end_date = 0 OR repeat_end_date >= $1) AND (repeat_start_date IS NULL OR repeat_start_date <= $2) ORDER BY sort_order ASC',
      [20250101, 20250131],
    ],
  ])('repeating to-dos from %s to %s', (start, end, query, values) => {
    expect(repeatedTodosByDateRange(start, end)).toEqual({ query, values })
  })

  it.each([
    [undefined, undefined, 'SELECT * FROM todo_repeat_items ', []],
    [20250101, undefined, 'SELECT * FROM todo_repeat_items WHERE date >= $1', [20250101]],
    [undefined, 20250131, 'SELECT * FROM todo_repeat_items WHERE date <= $1', [20250131]],
    [20250101, 20250131, 'SELECT * FROM todo_repeat_items WHERE date >= $1 AND date <= $2', [20250101, 20250131]],
  ])('occurrences from %s to %s', (start, end, query, values) => {
    expect(repeatItemsByDateRange(start, end)).toEqual({ query, values })
  })
})

describe('repeatedTodosOnDate', () => {
  it('binds weekday and month day as text', () => {
    const s = repeatedTodosOnDate('SELECT * FROM todos WHERE', 0, 10, 20250811, true)
    expect(s.values).toEqual(['0', '10', 20250811, 20250811])
    expect(s.query.split('\n')).toEqual([
      'SELECT * FROM todos WHERE',
      '(',
      "repeat = 'daily'",
      "OR (repeat = 'weekly' AND repeat_days LIKE '%,' || $1 || ',%')",
      "OR (repeat = 'monthly' AND repeat_days LIKE '%,' || $2 || ',%')",
      ')',
      'AND (repeat_end_date IS NULL OR repeat_end_date = 0 OR repeat_end_date >= $3)',
      'AND (repeat_start_date IS NULL OR repeat_start_date <= $4) ORDER BY sort_order ASC',
    ])
  })

  it('counts without ordering', () => {
    const s = repeatedTodosOnDate('SELECT COUNT(*) as count FROM todos WHERE', 3, 0, 20250101, false)
    expect(s.query.endsWith('repeat_start_date <= $4)')).toBe(true)
  })
})

describe('needPostponeTodos', () => {
  it.each([
    [true, 'AND (postpone_auto IS NULL OR postpone_auto = 1)'],
    [false, 'AND (postpone_auto  = 1)'],
  ])('follow setting %s', (follow, last) => {
    expect(needPostponeTodos(20250105, follow).split('\n')).toEqual([
      'SELECT * FROM todos WHERE date < 20250105',
      'AND repeat IS NULL AND completed = 0',
      last,
    ])
  })
})

describe('row conversion', () => {
  it.each([
    [1, true, true],
    [0, false, false],
    [null, false, undefined],
    [2, false, undefined],
  ])('completed/postpone_auto stored %s', (stored, completed, postpone) => {
    const todo = toTodo({ id: 'a', completed: stored, postpone_auto: stored })
    expect(todo.completed).toBe(completed)
    expect(todo.postpone_auto).toBe(postpone)
    expect('postpone_auto' in todo).toBe(postpone !== undefined)
  })

  it('keeps deleted of an occurrence as stored', () => {
    expect(toTodoRepeatItem({ id: 'x', completed: 1, deleted: 1 })).toMatchObject({ completed: true, deleted: 1 })
  })
})
