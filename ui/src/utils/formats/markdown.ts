// Markdown task lists, one section per date (optionally headed by the date).
import { buildTodoTree, dateText, datesOf, description, flattenTree, isDone, oneLine, type FormatTodo } from './todoTree'

function line(todo: FormatTodo, depth: number): string {
  const text = description(todo)
  // A title or description with a line break would end the task item early.
  const tail = text ? `: ${oneLine(text)}` : ''
  return `${'  '.repeat(depth)}- [${isDone(todo) ? 'x' : ' '}] ${oneLine(todo.title)}${tail}`
}

export function toMarkdown(list: FormatTodo[], headings = true): string {
  const sections = datesOf(list).map((date) => {
    const tree = buildTodoTree(list.filter((todo) => todo.date === date))
    const lines = flattenTree(tree)
      .map(({ todo, depth }) => line(todo, depth))
      .join('\n')
    return headings ? `## ${dateText(date)}\n\n${lines}` : lines
  })
  return sections.join(headings ? '\n\n' : '\n')
}
