// The repeating countdown of the main window: its next target, label and text.
import dayjs, { type Dayjs } from 'dayjs'
import isoWeek from 'dayjs/plugin/isoWeek'

dayjs.extend(isoWeek)

export type CountdownRepeat = 'daily' | 'weekly' | 'monthly'

export interface CountdownPlan {
  repeat: CountdownRepeat | string
  time: string
  // Indices: "0" Monday to "6" Sunday.
  repeatWeekDays: string[]
  // Indices: "0" the 1st to "30" the 31st.
  repeatMonthDays: string[]
}

function ascending(indices: string[]): number[] {
  return [...new Set(indices.map(Number).filter(Number.isInteger))].sort((a, b) => a - b).map((i) => i + 1)
}

// The next moment after now, or null when the plan names no day.
export function nextCountdownTarget(plan: CountdownPlan, now: Date): Date | null {
  const [hour, minute] = plan.time.split(':').map((part) => parseInt(part, 10))
  if (!Number.isInteger(hour) || !Number.isInteger(minute)) return null
  const current = dayjs(now)
  const at = (day: Dayjs) => day.hour(hour).minute(minute).second(0).millisecond(0)
  const after = (moment: Dayjs) => moment.valueOf() > current.valueOf()

  if (plan.repeat === 'daily') {
    const today = at(current)
    return (after(today) ? today : today.add(1, 'day')).toDate()
  }
  if (plan.repeat === 'weekly') {
    const days = ascending(plan.repeatWeekDays)
    if (days.length === 0) return null
    const weekday = current.isoWeekday()
    const monday = current.startOf('day').subtract(weekday - 1, 'day')
    for (const day of days) {
      if (day < weekday) continue
      const moment = at(monday.add(day - 1, 'day'))
      if (after(moment)) return moment.toDate()
    }
    return at(monday.add(7 + days[0] - 1, 'day')).toDate()
  }
  if (plan.repeat === 'monthly') {
    const days = ascending(plan.repeatMonthDays)
    if (days.length === 0) return null
    const first = current.startOf('month')
    for (const day of days) {
      if (day < current.date()) continue
      // Counted on from the 1st: the 31st of a 30-day month is the 1st of the next.
      const moment = at(first.add(day - 1, 'day'))
      if (after(moment)) return moment.toDate()
    }
    const nextMonth = first.add(1, 'month')
    return at(nextMonth.date(Math.min(days[0], nextMonth.daysInMonth()))).toDate()
  }
  return null
}

export function countdownLabel(title: string): string {
  const chars = [...title]
  const shown = chars.length > 7 ? chars.slice(0, 4).join('') + '...' + chars.slice(-2).join('') : title
  return '距离' + shown + '还剩'
}

const UNITS: Array<[number, string]> = [
  [31_536_000, '年'],
  [2_628_000, '个月'],
  [86_400, '天'],
  [3_600, '小时'],
  [60, '分钟'],
  [1, '秒'],
]

// The first two non-zero units of the remaining seconds; empty at 0.
export function countdownText(seconds: number): string {
  let rest = Math.max(0, Math.floor(seconds))
  const parts: string[] = []
  for (const [size, unit] of UNITS) {
    const count = Math.floor(rest / size)
    rest -= count * size
    if (count > 0 && parts.length < 2) parts.push(count + unit)
  }
  return parts.join('')
}

// Whole seconds to the target, rounded up.
export function secondsUntil(target: number, now: number): number {
  return Math.ceil((target - now) / 1000)
}

// The wall moment at which the text for `target` may next change, read at `now`.
// Targets fall on whole minutes, so the remaining seconds change on whole
// seconds; and every unit above the second changes only on a whole minute of
// them (a month and a day are whole minutes too). A text without seconds that
// has two parts therefore holds until its minute runs out; any other changes at
// the next second. At the last second it is the target itself.
export function nextTextChange(target: number, now: number): number {
  const left = secondsUntil(target, now)
  if (left <= 0) return now
  const holdsForMinute = left % 60 !== 0 && !countdownText(left).includes('秒')
  const next = holdsForMinute ? left - (left % 60) - 1 : left - 1
  return target - next * 1000
}

export interface CountdownStep {
  target: Date | null
  remaining: number
  // The target was reached: the caller notifies.
  reached: boolean
}

// One tick of the countdown at the wall time `now`. A target reached is
// followed by the next one. After the wall clock was set (`clockChanged`), a
// target still ahead gives way to the next target from the new time: a clock
// set back an hour after 18:00 counts to today's 18:00 again, not tomorrow's.
export function countdownStep(plan: CountdownPlan, target: Date | null, now: Date, clockChanged: boolean): CountdownStep {
  if (target && clockChanged && target.getTime() > now.getTime()) target = nextCountdownTarget(plan, now)
  if (!target) return { target: null, remaining: 0, reached: false }
  const remaining = secondsUntil(target.getTime(), now.getTime())
  if (remaining > 0) return { target, remaining, reached: false }
  // Counted on at once to the next target: a tick is a second away.
  const next = nextCountdownTarget(plan, now)
  return { target: next, remaining: next ? secondsUntil(next.getTime(), now.getTime()) : 0, reached: true }
}
