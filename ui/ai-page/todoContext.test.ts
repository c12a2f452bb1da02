import { describe, expect, it } from 'vitest'
import { todoContext } from './todoContext'

describe('todoContext', () => {
  it.each([
    ['the records as Markdown by date', [{ id: 'a', title: '周报', completed: true, date: 20250106, content: '周五前' }], '以下是我的待办：\n\n## 2025-01-06\n\n- [x] 周报: 周五前'],
    ['nothing chosen', [], '（所选范围内没有待办）'],
    ['records of no known shape are left out', [{ id: 1 }, null, 'x', { id: 'b', title: 't' }], '（所选范围内没有待办）'],
    ['no list at all', 'todos', '（所选范围内没有待办）'],
  ])('%s', (_, todos, text) => {
    expect(todoContext(todos)).toBe(text)
  })
})
