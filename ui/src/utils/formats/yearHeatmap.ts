// One year's to-do counts per day as a grid of ISO weeks, Monday on top.
import { dateText, type FormatTodo } from './todoTree'

const STYLE = `<style>
.contribution-graph { display: flex; gap: 2px; }
.week { display: flex; flex-direction: column; gap: 2px; }
.day { width: 9px; height: 9px; border-radius: 2px; background-color: #ebedf0; transition: background-color 0.3s; }
.day.hide { background-color: transparent; }
.day.level-1 { background-color: #c6e48b; }
.day.level-2 { background-color: #7bc96f; }
.day.level-3 { background-color: #239a3b; }
.day.level-4 { background-color: #196127; }
.day:hover { outline: 1px solid #333; }
</style>`

const DAY_MS = 86_400_000

export function heatLevel(count: number): number {
  if (count <= 0) return 0
  if (count <= 5) return 1
  if (count <= 10) return 2
  if (count <= 20) return 3
  return 4
}

// Days as UTC midnights, so that no clock change shifts a day.
const utcDay = (year: number, month: number, day: number) => Date.UTC(year, month - 1, day)
const mondayIndex = (time: number) => (new Date(time).getUTCDay() + 6) % 7

function dayNumber(time: number): number {
  const d = new Date(time)
  return d.getUTCFullYear() * 10000 + (d.getUTCMonth() + 1) * 100 + d.getUTCDate()
}

// The Monday of the ISO week of 1 January through the Sunday of the ISO week
// of 31 December, as rows of seven YYYYMMDD days.
export function yearWeeks(year: number): number[][] {
  const first = utcDay(year, 1, 1)
  const last = utcDay(year, 12, 31)
  const start = first - mondayIndex(first) * DAY_MS
  const end = last + (6 - mondayIndex(last)) * DAY_MS
  const weeks: number[][] = []
  for (let monday = start; monday <= end; monday += 7 * DAY_MS) {
    weeks.push(Array.from({ length: 7 }, (_, i) => dayNumber(monday + i * DAY_MS)))
  }
  return weeks
}

export function buildYearHeatmap(list: FormatTodo[], year: number): string {
  const prefix = String(year)
  const counts = new Map<number, number>()
  for (const todo of list) {
    if (String(todo.date).startsWith(prefix)) counts.set(todo.date, (counts.get(todo.date) ?? 0) + 1)
  }
  const weeks = yearWeeks(year).map((days) => {
    const cells = days.map((date) => {
      const count = counts.get(date) ?? 0
      const level = Math.floor(date / 10000) === year ? `level-${heatLevel(count)}` : 'hide'
      return `<div class="day ${level}" title="${dateText(date)}：${count} 条待办"></div>`
    })
    return `<div class="week">${cells.join('')}</div>`
  })
  return `${STYLE}\n<h2>${year}</h2>\n<div class="contribution-graph">\n${weeks.join('\n')}\n</div>`
}
