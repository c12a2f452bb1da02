// Markdown task lists, one section per date (optionally headed by the date).
import { buildTodoTree, dateText, description, flattenTree, isDone, listsByDate, oneLine, type FormatTodo } from './todoTree'

function line(todo: FormatTodo, depth: number): string {
  const text = description(todo)
  // A title or description with a line break would end the task item early.
  const tail = text ? `: ${oneLine(text)}` : ''
  return `${'  '.repeat(depth)}- [${isDone(todo) ? 'x' : ' '}] ${oneLine(todo.title)}${tail}`
}

export function toMarkdown(list: FormatTodo[], headings = true): string {
  const sections = listsByDate(list).map(([date, items]) => {
    const tree = buildTodoTree(items)
    const lines = flattenTree(tree)
      .map(({ todo, depth }) => line(todo, depth))
      .join('\n')
    return headings ? `## ${dateText(date)}\n\n${lines}` : lines
  })
  return sections.join(headings ? '\n\n' : '\n')
}
