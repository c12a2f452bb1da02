import { describe, expect, it } from 'vitest'
import { toTextList } from './textList'
import { report, todo } from './testTodos'

describe('toTextList', () => {
  it.each([
    ['an empty list', [], ''],
    ['the weekly report', report, '1. 周报: 周五前提交\n  - 收集数据'],
    [
      'list order across dates, numbers count top-level items only',
      [todo('late', { date: 20250107 }), todo('kid', { parent_id: 'late' }), todo('early', { date: 20250105 })],
      '1. late\n  - kid\n2. early',
    ],
    ['a description keeps its line breaks', [todo('p'), todo('c', { parent_id: 'p', content: '一\n二' })], '1. p\n  - c: 一\n二'],
  ])('%s', (_, list, expected) => {
    expect(toTextList(list)).toBe(expected)
  })
})
