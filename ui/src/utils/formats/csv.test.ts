import { describe, expect, it } from 'vitest'
import { toCsv } from './csv'
import { report, todo } from './testTodos'

const HEAD = '\uFEFF时间,标题,状态,描述'

describe('toCsv', () => {
  it.each([
    ['an empty list gives the mark and the header', [], HEAD],
    ['the weekly report', report, `${HEAD}\n2025-01-06,周报,未完成,周五前提交\n2025-01-06,└收集数据,已完成,`],
    ['a title with a comma is quoted', [todo('t', { title: '甲,乙' })], `${HEAD}\n2025-01-06,"甲,乙",未完成,`],
    ['a double quote is doubled', [todo('t', { title: '说"好"' })], `${HEAD}\n2025-01-06,"说""好""",未完成,`],
    [
      'a child description with a line break is quoted and kept',
      [todo('p'), todo('c', { parent_id: 'p', content: '一\n二' })],
      `${HEAD}\n2025-01-06,p,未完成,\n2025-01-06,└c,未完成,"一\n二"`,
    ],
    ['list order, not date order', [todo('b', { date: 20250202 }), todo('a', { date: 20250101 })], `${HEAD}\n2025-02-02,b,未完成,\n2025-01-01,a,未完成,`],
    ['a quoted child keeps its mark inside the quotes', [todo('p'), todo('c', { parent_id: 'p', title: 'x,y' })], `${HEAD}\n2025-01-06,p,未完成,\n2025-01-06,"└x,y",未完成,`],
  ])('%s', (_, list, expected) => {
    expect(toCsv(list)).toBe(expected)
  })

  it('ends without a line break and uses "\\n" only', () => {
    const text = toCsv(report)
    expect(text.endsWith('\n')).toBe(false)
    expect(text.includes('\r')).toBe(false)
  })
})
