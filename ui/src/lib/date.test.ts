import { afterEach, describe, expect, it, vi } from 'vitest'
import {
  dateNumberToLabel,
  dateNumberToText,
  dateNumbersBetween,
  formatDate,
  monthDayIndex,
  toDateNumber,
  todayNumber,
  weekdayIndex,
} from './date'

afterEach(() => vi.useRealTimers())

describe('date numbers', () => {
  it.each([
    ['2024-02-29', 20240229],
    ['1999-12-31', 19991231],
    ['2025-01-01', 20250101],
  ])('toDateNumber(%s) and back', (text, number) => {
    expect(toDateNumber(text)).toBe(number)
    expect(dateNumberToText(number)).toBe(text)
  })

  it('formats dates in local time', () => {
    const date = new Date(2025, 0, 1, 23, 59, 59)
    expect(formatDate(date)).toBe('2025-01-01')
    expect(toDateNumber(date)).toBe(20250101)
  })

  it('reads today from the clock, across a year boundary', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2024, 11, 31, 23, 59, 59, 999))
    expect(todayNumber()).toBe(20241231)
    expect(formatDate()).toBe('2024-12-31')
    vi.setSystemTime(new Date(2025, 0, 1, 0, 0, 0, 0))
    expect(todayNumber()).toBe(20250101)
  })

  it('labels dates of the current year without the year', () => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date(2025, 5, 15, 12))
    expect(dateNumberToLabel(20250101)).toBe('01-01')
    expect(dateNumberToLabel(20251231)).toBe('12-31')
    expect(dateNumberToLabel(20241231)).toBe('2024-12-31')
    expect(dateNumberToLabel(20260101)).toBe('2026-01-01')
  })
})

describe('dateNumbersBetween', () => {
  it.each([
    ['leap year', 20240227, 20240302, [20240227, 20240228, 20240229, 20240301, 20240302]],
    ['common year', 20250227, 20250302, [20250227, 20250228, 20250301, 20250302]],
    ['century without leap day', 19000227, 19000301, [19000227, 19000228, 19000301]],
    ['400-year leap day', 20000228, 20000301, [20000228, 20000229, 20000301]],
    ['year boundary', 20241230, 20250102, [20241230, 20241231, 20250101, 20250102]],
    ['one day', 20250505, 20250505, [20250505]],
    ['last before first', 20250506, 20250505, []],
  ])('%s', (_name, first, last, expected) => {
    expect(dateNumbersBetween(first, last)).toEqual(expected)
  })
})

describe('weekday and month-day indices', () => {
  it.each([
    [20250106, 0, 5], // Monday
    [20250112, 6, 11], // Sunday
    [20240229, 3, 28], // Thursday
    [20250111, 5, 10],
  ])('%i', (date, weekday, monthDay) => {
    expect(weekdayIndex(date)).toBe(weekday)
    expect(monthDayIndex(date)).toBe(monthDay)
  })
})
