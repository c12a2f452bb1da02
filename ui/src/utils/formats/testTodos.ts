// Small to-do lists for the format tests.
import type { FormatTodo } from './todoTree'

export function todo(id: string, fields: Partial<FormatTodo> = {}): FormatTodo {
  return { id, title: id, completed: false, date: 20250106, content: '', parent_id: null, ...fields }
}

// The weekly report of 6 January 2025 with one completed child.
export const report = [
  todo('p', { title: '周报', content: '周五前提交' }),
  todo('c', { title: '收集数据', completed: true, parent_id: 'p' }),
]
