// A CSV file for spreadsheets: the byte-order mark tells them it is UTF-8.
import { buildTodoTree, dateText, description, flattenTree, isDone, type FormatTodo } from './todoTree'

const BOM = '\uFEFF'
const HEADER = '时间,标题,状态,描述'

function field(text: string): string {
  return /[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text
}

export function toCsv(list: FormatTodo[]): string {
  const rows = flattenTree(buildTodoTree(list)).map(({ todo, depth }) =>
    [
      dateText(todo.date),
      field('└'.repeat(depth) + todo.title),
      isDone(todo) ? '已完成' : '未完成',
      field(description(todo)),
    ].join(','),
  )
  return BOM + [HEADER, ...rows].join('\n')
}
