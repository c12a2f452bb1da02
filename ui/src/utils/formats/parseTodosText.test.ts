import { describe, expect, it } from 'vitest'
import { parseLine, parseTodosText, type ParsedTodo } from './parseTodosText'
import { toMarkdown } from './markdown'
import { buildTodoTree } from './todoTree'

function ids() {
  let n = 0
  return () => `id${++n}`
}

const parse = (text: string, first = 1) => parseTodosText(text, ids(), '2025-01-06', first)
const brief = (list: ParsedTodo[]) => list.map((t) => [t.title, t.parent_id, t.sort_order])

describe('parseLine', () => {
  it.each([
    ['1. 周报: 周五前提交', 0, '周报', '周五前提交', false],
    ['  - [x] 收集数据', 1, '收集数据', null, true],
    ['会议: 时间: 10点', 0, '会议', '时间: 10点', false],
    ['-无空格', 0, '-无空格', null, false],
    ['* [X] 大写', 0, '[X] 大写', null, false],
    ['+ [ ] 加号', 0, '加号', null, false],
    ['* [x] 星号', 0, '星号', null, true],
    ['- [x]没有空格', 0, '没有空格', null, false],
    ['12.紧贴', 0, '紧贴', null, false],
    ['    - 四个空格', 2, '四个空格', null, false],
    ['   三个空格', 1, '三个空格', null, false],
    ['\t制表符', 0, '制表符', null, false],
    ['\t\t两个制表符', 1, '两个制表符', null, false],
    ['  缩进  ', 1, '缩进', null, false],
    ['标题:无空格', 0, '标题:无空格', null, false],
    ['标题:  描述  \r', 0, '标题', '描述', false],
    ['- 12. 只去掉一个标记', 0, '12. 只去掉一个标记', null, false],
    ['<b>粗</b>', 0, '<b>粗</b>', null, false],
  ])('%j', (line, level, title, description, completed) => {
    expect(parseLine(line)).toEqual({ level, title, description, completed })
  })
})

describe('parseTodosText', () => {
  it.each([
    ['empty', ''],
    ['only spaces', '   '],
    ['only line breaks and tabs', '\n\t\n \r\n'],
  ])('%s gives nothing', (_, text) => {
    expect(parse(text)).toEqual([])
  })

  it('makes records with the date, running sort orders and the parent', () => {
    expect(parse('1. 周报: 周五前提交\n  - [x] 收集数据\n', 4)).toEqual([
      { id: 'id1', title: '周报', completed: false, date: 20250106, sort_order: 4, content: '周五前提交', parent_id: null },
      { id: 'id2', title: '收集数据', completed: true, date: 20250106, sort_order: 5, content: null, parent_id: 'id1' },
    ])
  })

  it('takes the date as a Date too', () => {
    expect(parseTodosText('a', ids(), new Date(2025, 0, 29), 1)[0].date).toBe(20250129)
  })

  it.each([
    ['an indented first line is dropped but uses its number', '  孤儿\n顶层\n  子', [['顶层', null, 2], ['子', 'id1', 3]]],
    ['blank lines use no number', 'a\n\n   \nb', [['a', null, 1], ['b', null, 2]]],
    [
      'every indented line belongs to the last top-level line, however deep',
      'a\n  b\n    c\n      d\n  e\nf\n    g',
      [['a', null, 1], ['b', 'id1', 2], ['c', 'id1', 3], ['d', 'id1', 4], ['e', 'id1', 5], ['f', null, 6], ['g', 'id6', 7]],
    ],
    ['carriage returns of Windows text', 'a\r\n  b\r\n', [['a', null, 1], ['b', 'id1', 2]]],
  ])('%s', (_, text, expected) => {
    expect(brief(parse(text))).toEqual(expected)
  })

  it('reads a very long text line by line', () => {
    const text = Array.from({ length: 20000 }, (_, i) => (i % 4 === 0 ? `- [x] 顶层${i}` : `  - 子${i}: ${'描'.repeat(50)}`)).join('\n')
    const list = parse(text)
    expect(list).toHaveLength(20000)
    expect(list.filter((t) => t.parent_id === null)).toHaveLength(5000)
    expect(list.at(-1)?.parent_id).toBe(list[19996].id)
  })

  it('gives nothing for a value that is no text', () => {
    expect(parseTodosText(undefined as unknown as string, ids(), '2025-01-06', 1)).toEqual([])
  })
})

type Shape = Array<{ title: string; completed: boolean; children: Array<{ title: string; completed: boolean }> }>
const shape = (items: Shape) => items.map((t) => [t.title, t.completed, t.children.map((c) => [c.title, c.completed])])
const roundTrip = (list: Parameters<typeof toMarkdown>[0]) => parseTodosText(toMarkdown(list, false), ids(), '2025-01-06', 1)

describe('Markdown round trip', () => {
  it('gives back titles, completion, descriptions and nesting', () => {
    const list = [
      { id: 'a', title: '周报', completed: false, date: 20250106, content: '周五前提交', parent_id: null },
      { id: 'b', title: '收集数据', completed: true, date: 20250106, content: '', parent_id: 'a' },
      { id: 'c', title: '写初稿', completed: false, date: 20250106, content: '两段: 引言', parent_id: 'a' },
      { id: 'd', title: '会议 - [x] 复盘', completed: true, date: 20250106, content: null, parent_id: null },
      { id: 'e', title: '<b>markup</b> & "引号"', completed: false, date: 20250106, content: null, parent_id: null },
    ]
    const back = roundTrip(list)
    expect(shape(buildTodoTree(back))).toEqual([
      ['周报', false, [['收集数据', true], ['写初稿', false]]],
      ['会议 - [x] 复盘', true, []],
      ['<b>markup</b> & "引号"', false, []],
    ])
    expect(back.map((t) => t.content)).toEqual(['周五前提交', null, '两段: 引言', null, null])
  })

  it.each([
    // What the one-line form cannot carry comes back as one line.
    ['a line break in a title', '标题\n换行', null, '标题 换行', null],
    ['a line break in a description', '标题', '一\n二', '标题', '一 二'],
    ['": " in a title starts the description', '写: 初稿', null, '写', '初稿'],
  ])('%s', (_, title, content, backTitle, backContent) => {
    const [item] = roundTrip([{ id: 'x', title, completed: false, date: 20250106, content, parent_id: null }])
    expect([item.title, item.content]).toEqual([backTitle, backContent])
  })
})
