// The texts in which to-dos leave and enter the program.
export { buildTodoTree, type FormatTodo, type TreeTodo } from './todoTree'
export { toMarkdown } from './markdown'
export { toTextList } from './textList'
export { toHtml } from './html'
export { buildYearHeatmap } from './yearHeatmap'
export { toCsv } from './csv'
export { parseTodosText, type ParsedTodo } from './parseTodosText'
