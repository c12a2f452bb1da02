// The dates an export (or the AI page's selection) covers, and the text that
// names them in file names.
import dayjs from 'dayjs'
import isoWeek from 'dayjs/plugin/isoWeek'
import { toDateNumber } from '@/lib/date'

dayjs.extend(isoWeek)

export type RangeChoice = 'week' | 'month' | 'year' | 'all' | 'custom'

export interface TodoRange {
  range: RangeChoice
  startDate?: number
  endDate?: number
  text: string
}

export const RANGE_CHOICES: Array<{ value: RangeChoice; label: string }> = [
  { value: 'week', label: '本周' },
  { value: 'month', label: '本月' },
  { value: 'year', label: '本年' },
  { value: 'all', label: '全部' },
  { value: 'custom', label: '自定义' },
]

function bounds(choice: RangeChoice, today: Date, custom: { start?: number | null; end?: number | null }) {
  const day = dayjs(today)
  switch (choice) {
    case 'week':
      return { start: toDateNumber(day.startOf('isoWeek')), end: toDateNumber(day.endOf('isoWeek')) }
    case 'month':
      return { start: toDateNumber(day.startOf('month')), end: toDateNumber(day.endOf('month')) }
    case 'year':
      return { start: toDateNumber(day.startOf('year')), end: toDateNumber(day.endOf('year')) }
    case 'all':
      return {}
    case 'custom':
      return { start: custom.start ?? undefined, end: custom.end ?? undefined }
  }
}

export function todoRange(
  choice: RangeChoice,
  today: Date = new Date(),
  custom: { start?: number | null; end?: number | null } = {},
): TodoRange {
  const { start, end } = bounds(choice, today, custom)
  const text = choice === 'all' ? '全部' : `${start ?? ''}-${end ?? ''}`
  const range: TodoRange = { range: choice, text }
  if (start !== undefined) range.startDate = start
  if (end !== undefined) range.endDate = end
  return range
}

// "待办（全部）.md" and the like.
export function exportFileName(range: TodoRange, extension: 'md' | 'html' | 'csv'): string {
  return `待办（${range.text}）.${extension}`
}
