// The overview's month grid: Sunday to Saturday rows from the Sunday on or before
// the month's first day to the Saturday on or after its last, so 4 to 6 rows.
import { WEEKDAY_NAMES } from '@/lib/date'

export interface CalendarCell {
  date: number // YYYYMMDD
  year: number
  month: number // 1 to 12
  day: number
  weekday: number // Sunday 0 to Saturday 6
  inMonth: boolean
}

export interface MonthGrid {
  year: number
  month: number
  cells: CalendarCell[]
  rows: CalendarCell[][]
}

// Dates keep four-digit years: the database holds them as YYYYMMDD.
export const FIRST_YEAR = 1000
export const LAST_YEAR = 9999

// The grid's weeks start on Sunday.
export const WEEKDAY_SHORT_NAMES = [WEEKDAY_NAMES[6], ...WEEKDAY_NAMES.slice(0, 6)]

const DAY_MS = 86_400_000

// Calendar arithmetic in UTC: no daylight-saving hour shifts a day.
function utcDay(year: number, month: number, day: number): Date {
  const date = new Date(0)
  date.setUTCFullYear(year, month - 1, day)
  return date
}

function cellOf(date: Date, year: number, month: number): CalendarCell {
  const y = date.getUTCFullYear()
  const m = date.getUTCMonth() + 1
  const d = date.getUTCDate()
  return { date: y * 10000 + m * 100 + d, year: y, month: m, day: d, weekday: date.getUTCDay(), inMonth: y === year && m === month }
}

export function daysInMonth(year: number, month: number): number {
  return utcDay(year, month + 1, 0).getUTCDate()
}

export function monthGrid(year: number, month: number): MonthGrid {
  const first = utcDay(year, month, 1)
  const last = utcDay(year, month, daysInMonth(year, month))
  const start = first.getTime() - first.getUTCDay() * DAY_MS
  const end = last.getTime() + (6 - last.getUTCDay()) * DAY_MS
  const cells: CalendarCell[] = []
  for (let t = start; t <= end; t += DAY_MS) cells.push(cellOf(new Date(t), year, month))
  const rows: CalendarCell[][] = []
  for (let i = 0; i < cells.length; i += 7) rows.push(cells.slice(i, i + 7))
  return { year, month, cells, rows }
}

// A calendar date inside the displayed month.
export interface ReferenceDate {
  year: number
  month: number
  day: number
}

function clampYear(ref: ReferenceDate): ReferenceDate {
  if (ref.year < FIRST_YEAR) return { year: FIRST_YEAR, month: 1, day: 1 }
  if (ref.year > LAST_YEAR) return { year: LAST_YEAR, month: 12, day: 31 }
  return ref
}

// Months away from the reference, keeping its day of month where the month has
// it (31 January plus one month is 28 or 29 February).
export function shiftMonth(ref: ReferenceDate, months: number): ReferenceDate {
  const index = ref.year * 12 + (ref.month - 1) + months
  const year = Math.floor(index / 12)
  const month = (index % 12) + 1
  return clampYear({ year, month, day: Math.min(ref.day, daysInMonth(year, month)) })
}

export function firstOfMonth(year: number, month: number): ReferenceDate {
  return clampYear({ year, month, day: 1 })
}

export function referenceOf(date: Date): ReferenceDate {
  return { year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() }
}

// "2025年6月"
export function monthTitle(year: number, month: number): string {
  return `${year}年${month}月`
}

// The year picker's list: `range` years either side of the chosen one, within
// four-digit years.
export function yearChoices(chosen: number, range = 10): number[] {
  const low = Math.max(FIRST_YEAR, chosen - range)
  const high = Math.min(LAST_YEAR, chosen + range)
  return Array.from({ length: Math.max(0, high - low + 1) }, (_, i) => low + i)
}
