import { describe, expect, it } from 'vitest'
import { toMarkdown } from './markdown'
import { report, todo } from './testTodos'

describe('toMarkdown', () => {
  it.each([
    ['an empty list', [], true, ''],
    ['the weekly report with its heading', report, true, '## 2025-01-06\n\n- [ ] 周报: 周五前提交\n  - [x] 收集数据'],
    ['the weekly report without heading', report, false, '- [ ] 周报: 周五前提交\n  - [x] 收集数据'],
    [
      'two dates: the earlier first whatever the list order',
      [todo('late', { date: 20250107 }), todo('early', { date: 20250105 })],
      true,
      '## 2025-01-05\n\n- [ ] early\n\n## 2025-01-07\n\n- [ ] late',
    ],
    ['two dates without headings', [todo('late', { date: 20250107 }), todo('early', { date: 20250105 })], false, '- [ ] early\n- [ ] late'],
    [
      'line breaks of a child description become spaces',
      [todo('p'), todo('c', { parent_id: 'p', content: '第一行\n第二行\r\n第三行' })],
      false,
      '- [ ] p\n  - [ ] c: 第一行 第二行 第三行',
    ],
    ['a line break in a title stays on its line', [todo('t', { title: '上\n下' })], false, '- [ ] 上 下'],
    ['completion stored as 1', [todo('t', { completed: 1 })], false, '- [x] t'],
    ['a null description', [todo('t', { content: null })], false, '- [ ] t'],
    ['grandchildren the caller built go one level deeper', [todo('a', { children: [todo('b', { parent_id: 'a', children: [todo('c')] })] })], false, '- [ ] a\n  - [ ] b\n    - [ ] c'],
  ])('%s', (_, list, headings, expected) => {
    expect(toMarkdown(list, headings)).toBe(expected)
  })

  it('takes headings by default', () => {
    expect(toMarkdown(report)).toBe(toMarkdown(report, true))
  })
})
