// The to-dos the user chose, as Markdown the model can read.
import { toMarkdown } from '../src/utils/formats/markdown'
import type { FormatTodo } from '../src/utils/formats/todoTree'

const isRecord = (value: unknown): value is FormatTodo =>
  typeof value === 'object' &&
  value !== null &&
  typeof (value as FormatTodo).id === 'string' &&
  typeof (value as FormatTodo).title === 'string' &&
  typeof (value as FormatTodo).date === 'number'

export function todoContext(todos: unknown): string {
  const list = Array.isArray(todos) ? todos.filter(isRecord) : []
  if (list.length === 0) return '（所选范围内没有待办）'
  return `以下是我的待办：\n\n${toMarkdown(list, true)}`
}
