// Remaining-time texts of the lists and the reminder popover.
import { settingDefault } from '@/utils/settingKeys'

export const EXPIRED_TEXT = '已到时间'

// Seconds rounded up; at or below 0 the time has come.
export function remainingText(seconds: number, short: boolean): string {
  if (seconds <= 0) return EXPIRED_TEXT
  const parts: Array<[number, string, string]> = [
    [Math.floor(seconds / 86400), '天', 'd'],
    [Math.floor((seconds % 86400) / 3600), '小时', 'h'],
    [Math.floor((seconds % 3600) / 60), '分钟', 'm'],
    [seconds % 60, '秒', 's'],
  ]
  const text = parts
    .filter(([count]) => count > 0)
    .map(([count, long, shortUnit]) => count + (short ? shortUnit : long))
    .join('')
  return short ? text : '剩余' + text
}

// The focus timer's display: minutes with at least two digits, then two of seconds.
export function focusClockText(seconds: number): string {
  const s = Math.max(0, seconds)
  return `${String(Math.floor(s / 60)).padStart(2, '0')}:${String(s % 60).padStart(2, '0')}`
}

// The focus length in seconds from its setting; absent, empty or 0 mean 25 minutes.
export function focusLength(setting: unknown): number {
  const seconds = Number(setting)
  return Number.isFinite(seconds) && seconds > 0 ? seconds : settingDefault<number>('tomatoClock.initialTime')
}

// The focus timer's length field takes whole and decimal minutes from 1 on; anything
// else (empty, not a number, below 1) is refused.
export const FOCUS_MINUTES_MIN = 1

export function focusMinutes(value: unknown): number | null {
  if (value === '' || value === null || value === undefined) return null
  const minutes = Number(value)
  return Number.isFinite(minutes) && minutes >= FOCUS_MINUTES_MIN ? minutes : null
}
