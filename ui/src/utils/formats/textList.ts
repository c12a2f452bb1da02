// A numbered plain-text list of the whole list; descriptions as written.
import { buildTodoTree, description, flattenTree, type FormatTodo } from './todoTree'

export function toTextList(list: FormatTodo[]): string {
  let number = 0
  return flattenTree(buildTodoTree(list))
    .map(({ todo, depth }) => {
      const text = description(todo)
      const tail = text ? `: ${text}` : ''
      if (depth === 0) return `${++number}. ${todo.title}${tail}`
      return `${'  '.repeat(depth)}- ${todo.title}${tail}`
    })
    .join('\n')
}
