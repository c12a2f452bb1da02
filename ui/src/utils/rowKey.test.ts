import { describe, expect, it } from 'vitest'
import { rowKey } from './rowKey'

describe('rowKey', () => {
  it.each([
    { case: 'a plain to-do', todo: { id: 'a', date: 20260105 }, key: 'a' },
    { case: 'a virtual occurrence', todo: { id: 't', repeat: 'daily', date: 20260105 }, key: 't@20260105' },
    { case: 'the same stored', todo: { id: 'r', todo_id: 't', repeat: 'daily', date: 20260105 }, key: 't@20260105' },
    { case: 'another day', todo: { id: 't', repeat: 'weekly', date: 20260106 }, key: 't@20260106' },
  ] as const)('$case', ({ todo, key }) => {
    expect(rowKey(todo)).toBe(key)
  })
})
