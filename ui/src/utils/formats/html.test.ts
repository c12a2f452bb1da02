import { describe, expect, it } from 'vitest'
import { toHtml } from './html'
import { buildYearHeatmap, heatLevel, yearWeeks } from './yearHeatmap'
import { report, todo } from './testTodos'

// The fragment as a document, to ask it questions instead of matching text.
function parse(html: string): Document {
  const doc = document.implementation.createHTMLDocument('')
  doc.body.innerHTML = html
  return doc
}

const cells = (doc: Document) => [...doc.querySelectorAll('.day')]

describe('toHtml', () => {
  it('puts the year cards first, then one card per date ascending', () => {
    const doc = parse(toHtml([todo('b', { date: 20250302 }), todo('a', { date: 20241231 }), todo('c', { date: 20250301 })]))
    const cards = [...doc.querySelectorAll('.container > .card')]
    expect(cards.map((card) => card.querySelector('h2')?.textContent)).toEqual(['2024', '2025', '2024-12-31', '2025-03-01', '2025-03-02'])
    expect(cards[0].querySelector('.contribution-graph')).not.toBeNull()
  })

  it('writes children as entries of the same list, indented by 20px a level', () => {
    const doc = parse(toHtml(report))
    const entries = [...doc.querySelectorAll('.card ul > li')]
    expect(entries.map((li) => [li.className, li.getAttribute('style'), li.textContent])).toEqual([
      ['', null, '周报: 周五前提交'],
      ['completed', 'margin-left: 20px;', '收集数据'],
    ])
    expect(entries.map((li) => (li.querySelector('input[type="checkbox"]') as HTMLInputElement).checked)).toEqual([false, true])
    expect(doc.querySelectorAll('ul ul')).toHaveLength(0)
  })

  it.each([
    ['markup in a title stays text', { title: '<b>粗</b> & "引"' }, '<b>粗</b> & "引"'],
    ['markup in a description stays text', { content: '<img src=x onerror=alert(1)>' }, 't: <img src=x onerror=alert(1)>'],
    ['line breaks of a description become spaces', { content: '一\n二' }, 't: 一 二'],
  ])('%s', (_, fields, text) => {
    const html = toHtml([todo('t', fields)])
    const doc = parse(html)
    expect(doc.querySelector('li')?.textContent).toBe(text)
    expect(doc.querySelectorAll('li b, li img')).toHaveLength(0)
    expect(html).not.toMatch(/<b>|<img/)
  })

  it('says first that it is UTF-8, then carries the style rules of the page', () => {
    const html = toHtml(report)
    expect(html.startsWith('<meta charset="utf-8">\n<style>')).toBe(true)
    expect(html).toContain('.container { max-width: 614px;')
    expect(html).toContain('.card input[type="checkbox"] { margin-right: 0.5em; transform: scale(1.2); }')
  })
})

describe('heat map', () => {
  it.each([
    [0, 0], [1, 1], [5, 1], [6, 2], [10, 2], [11, 3], [20, 3], [21, 4], [300, 4],
  ])('%i to-dos give level %i', (count, level) => {
    expect(heatLevel(count)).toBe(level)
  })

  it.each([
    // year, first day of the grid, last day, weeks
    [2023, 20221226, 20231231, 53], // 1 January is a Sunday
    [2025, 20241230, 20260104, 53],
    [2020, 20191230, 20210103, 53], // a leap year beginning on Wednesday
    [2012, 20111226, 20130106, 54], // a leap year beginning on Sunday
    [2026, 20251229, 20270103, 53],
  ])('the grid of %i runs from %i to %i in %i weeks', (year, first, last, count) => {
    const weeks = yearWeeks(year)
    expect([weeks[0][0], weeks.at(-1)?.[6], weeks.length]).toEqual([first, last, count])
    expect(weeks.every((week) => week.length === 7)).toBe(true)
  })

  it('hides the six days of 2022 before a year that begins on a Sunday', () => {
    const doc = parse(buildYearHeatmap([], 2023))
    const first = cells(doc).slice(0, 7).map((cell) => cell.className)
    expect(first).toEqual([...Array(6).fill('day hide'), 'day level-0'])
  })

  it('counts children with their parents and names the day and count in the tooltip', () => {
    const list = [
      ...Array.from({ length: 5 }, (_, i) => todo(`f${i}`, { date: 20230102 })),
      ...Array.from({ length: 5 }, (_, i) => todo(`s${i}`, { date: 20230103 })),
      todo('kid', { date: 20230103, parent_id: 's0' }),
      todo('other year', { date: 20220101 }),
    ]
    const doc = parse(buildYearHeatmap(list, 2023))
    const byTitle = new Map(cells(doc).map((cell) => [cell.getAttribute('title'), cell.className]))
    expect(byTitle.get('2023-01-02：5 条待办')).toBe('day level-1')
    expect(byTitle.get('2023-01-03：6 条待办')).toBe('day level-2')
    expect(byTitle.get('2023-01-04：0 条待办')).toBe('day level-0')
    expect(doc.querySelector('h2')?.textContent).toBe('2023')
    expect(doc.querySelectorAll('.contribution-graph > .week')).toHaveLength(53)
  })
})
