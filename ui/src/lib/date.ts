// Dates of the database are integers YYYYMMDD; the pages show "YYYY-MM-DD" or "MM-DD".
import dayjs, { type Dayjs } from 'dayjs'

type DateInput = Date | Dayjs

export function formatDate(date: DateInput = new Date()): string {
  return dayjs(date).format('YYYY-MM-DD')
}

export function toDateNumber(date: string | DateInput): number {
  if (typeof date === 'string') return parseInt(date.replaceAll('-', ''), 10)
  return parseInt(dayjs(date).format('YYYYMMDD'), 10)
}

export function todayNumber(): number {
  return toDateNumber(new Date())
}

export function dateNumberToText(date: number): string {
  const digits = String(date)
  return `${digits.slice(0, 4)}-${digits.slice(4, 6)}-${digits.slice(6, 8)}`
}

export function dateNumberToLabel(date: number): string {
  const text = dateNumberToText(date)
  return String(date).startsWith(String(new Date().getFullYear())) ? text.slice(5) : text
}

// The local midnight of a YYYYMMDD date.
export function dateNumberToDate(date: number): Date {
  return new Date(Math.floor(date / 10000), (Math.floor(date / 100) % 100) - 1, date % 100)
}

export function dateNumbersBetween(first: number, last: number): number[] {
  const out: number[] = []
  const day = dateNumberToDate(first)
  const end = dateNumberToDate(last).getTime()
  while (day.getTime() <= end) {
    out.push(toDateNumber(day))
    day.setDate(day.getDate() + 1)
  }
  return out
}

// Monday 0 to Sunday 6.
export function weekdayIndex(date: number | DateInput): number {
  const d = typeof date === 'number' ? dateNumberToDate(date) : dayjs(date).toDate()
  return (d.getDay() + 6) % 7
}

// Day of month minus 1 (0 to 30).
export function monthDayIndex(date: number | DateInput): number {
  const d = typeof date === 'number' ? dateNumberToDate(date) : dayjs(date).toDate()
  return d.getDate() - 1
}

// The days of the week, Monday first: the order of the week strip and of the
// repeat days' indices.
export const WEEKDAY_NAMES = ['周一', '周二', '周三', '周四', '周五', '周六', '周日']
