// Checks of a repeat plan before it is saved; each answers the message shown to
// the user, or null when the plan is accepted.
import { dateNumberToDate, dateNumbersBetween, monthDayIndex, weekdayIndex, WEEKDAY_NAMES } from '@/lib/date'
import type { RepeatKind } from '@/types/todo'
import { formatRepeatDays } from './repeatRule'

export interface PlanInput {
  repeat: RepeatKind | 'none'
  // Indices in the order the user chose them ("0" Monday / the 1st).
  days: string[]
  start?: number | null
  end?: number | null
}

const MAX_WEEKLY_CHECK_DAYS = 6
const MAX_MONTHLY_CHECK_DAYS = 30

const isSet = (date: number | null | undefined): date is number => typeof date === 'number' && date > 0

function spanDays(start: number, end: number): number {
  const ms = dateNumberToDate(end).getTime() - dateNumberToDate(start).getTime()
  return Math.round(ms / 86_400_000) + 1
}

export function validatePlan(plan: PlanInput): string | null {
  const { repeat, days, start, end } = plan
  if (isSet(start) && isSet(end)) {
    if (start > end) return '开始日期不能晚于结束日期！'
    const span = spanDays(start, end)
    const range = dateNumbersBetween(start, end)
    if (repeat === 'weekly' && span <= MAX_WEEKLY_CHECK_DAYS) {
      const present = new Set(range.map((d) => weekdayIndex(d)))
      const missing = days.find((day) => !present.has(Number(day)))
      if (missing !== undefined) return '日期范围内不包含' + WEEKDAY_NAMES[Number(missing)]
    }
    if (repeat === 'monthly' && span <= MAX_MONTHLY_CHECK_DAYS) {
      const present = new Set(range.map((d) => monthDayIndex(d)))
      const missing = days.find((day) => !present.has(Number(day)))
      if (missing !== undefined) return '日期范围内不包含' + (Number(missing) + 1) + '号'
    }
  }
  if (repeat === 'weekly' && days.length === 0) return '请选择每周几重复！'
  if (repeat === 'monthly' && days.length === 0) return '请选择每月几号重复！'
  return null
}

export type PostponeChoice = 'none' | 'false' | 'true'

// The plan fields a confirmed choice writes onto the item.
export function planFields(plan: PlanInput, postpone: PostponeChoice) {
  const repeating = plan.repeat !== 'none'
  return {
    repeat: repeating ? (plan.repeat as RepeatKind) : null,
    repeat_days: formatRepeatDays(plan.days) || null,
    repeat_start_date: plan.start ?? null,
    repeat_end_date: plan.end ?? null,
    postpone_auto: repeating || postpone === 'none' ? null : postpone === 'true',
  }
}

// The start a repeat choice leaves: a repeat switched on (from none) starts on
// the to-do's own day, so that it does not show undone on every day before it;
// any other change keeps the start as it is, a cleared one cleared.
export function startAfterChoice(
  previous: PlanInput['repeat'],
  next: PlanInput['repeat'],
  start: number | null,
  date: number,
): number | null {
  if (next === 'none') return null
  if (previous === 'none' && !isSet(start)) return date
  return start
}
