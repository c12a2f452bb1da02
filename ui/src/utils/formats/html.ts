// A self-contained HTML fragment: the heat map of each year, then a card per date.
import { escapeHtml } from './escapeHtml'
import { buildTodoTree, dateText, description, flattenTree, isDone, listsByDate, oneLine, type FormatTodo } from './todoTree'
import { buildYearHeatmap } from './yearHeatmap'

const STYLE = `<style>
body { display: flex; justify-content: center; padding: 1em; font-family: Arial, sans-serif; background-color: #f4f6f8; }
.container { max-width: 614px; width: 100%; height: fit-content; }
.card { background-color: #f7f9fa; border: 1px solid #dcdcdc; border-radius: 8px; padding: 1em; margin: 1em 0; box-shadow: 0 4px 8px rgba(0, 0, 0, 0.1); }
.card h2 { font-size: 1.3em; color: #2c3e50; margin: 0 0 0.5em 0; border-bottom: 1px solid #ecf0f1; padding-bottom: 0.2em; }
.card ul { list-style-type: none; padding: 0; margin: 0; }
.card li { display: flex; align-items: center; padding: 0.5em 0; font-size: 1em; color: #34495e; border-bottom: 1px solid #e0e0e0; }
.card li:last-child { border-bottom: none; }
.card input[type="checkbox"] { margin-right: 0.5em; transform: scale(1.2); }
</style>`

function entry(todo: FormatTodo, depth: number): string {
  const done = isDone(todo)
  const indent = depth > 0 ? ` style="margin-left: ${depth * 20}px;"` : ''
  const text = description(todo)
  const tail = text ? `: ${escapeHtml(oneLine(text))}` : ''
  return (
    `<li class="${done ? 'completed' : ''}"${indent}>` +
    `<input type="checkbox"${done ? ' checked' : ''}>${escapeHtml(todo.title)}${tail}</li>`
  )
}

function dateCard(date: number, items: FormatTodo[]): string {
  const tree = buildTodoTree(items)
  const entries = flattenTree(tree).map(({ todo, depth }) => entry(todo, depth))
  return `<div class="card">\n<h2>${dateText(date)}</h2>\n<ul>\n${entries.join('\n')}\n</ul>\n</div>`
}

const CHARSET = '<meta charset="utf-8">'

export function toHtml(list: FormatTodo[]): string {
  const days = listsByDate(list)
  const years = [...new Set(days.map(([date]) => Math.floor(date / 10000)))]
  const cards = [
    ...years.map((year) => `<div class="card">\n${buildYearHeatmap(list, year)}\n</div>`),
    ...days.map(([date, items]) => dateCard(date, items)),
  ]
  // The file says it is UTF-8: a browser opening the fragment on its own
  // guesses the encoding otherwise, and the Chinese text comes out garbled.
  return `${CHARSET}\n${STYLE}\n<div class="container">\n${cards.join('\n')}\n</div>`
}
