import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { SHOWN_DATE_HOLD_MS, useCalendarStore, weekFrom } from './calendar'

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
})
afterEach(() => vi.useRealTimers())

describe('weekFrom', () => {
  it('lists seven days from the first, named from Monday on', () => {
    expect(weekFrom('2024-12-30')).toEqual([
      { day: '周一', date: '12-30', value: '2024-12-30' },
      { day: '周二', date: '12-31', value: '2024-12-31' },
      { day: '周三', date: '01-01', value: '2025-01-01' },
      { day: '周四', date: '01-02', value: '2025-01-02' },
      { day: '周五', date: '01-03', value: '2025-01-03' },
      { day: '周六', date: '01-04', value: '2025-01-04' },
      { day: '周日', date: '01-05', value: '2025-01-05' },
    ])
  })
})

describe('calendar-store', () => {
  it('starts on the week of today, Monday first', () => {
    vi.setSystemTime(new Date(2025, 0, 5, 10)) // a Sunday
    const store = useCalendarStore()
    expect(store.today).toBe('2025-01-05')
    expect(store.currentDate).toBe('2025-01-05')
    expect(store.currentWeek[0].value).toBe('2024-12-30')
    expect(store.currentWeek[6].value).toBe('2025-01-05')
  })

  it('moves to the new day within 5 s of midnight, even when moved away', () => {
    vi.setSystemTime(new Date(2025, 0, 5, 23, 59, 58))
    const store = useCalendarStore()
    store.setCurrentWeek('2025-03-03')
    store.setCurrentDate('2025-03-04')
    vi.advanceTimersByTime(5000)
    expect(store.today).toBe('2025-01-06')
    expect(store.currentDate).toBe('2025-01-06')
    expect(store.currentWeek[0].value).toBe('2025-01-06')
  })

  it('leaves a moved date alone while the day stays', () => {
    vi.setSystemTime(new Date(2025, 0, 5, 12))
    const store = useCalendarStore()
    store.setCurrentDate('2025-02-01')
    vi.advanceTimersByTime(15000)
    expect(store.currentDate).toBe('2025-02-01')
  })

  it('shows a chosen day with its list, or after the hold when the list is slow', () => {
    vi.setSystemTime(new Date(2025, 0, 5, 12))
    const store = useCalendarStore()
    store.setCurrentDate('2025-01-02')
    expect(store.shownDate).toBe('2025-01-05')
    store.showDate('2025-01-02')
    expect(store.shownDate).toBe('2025-01-02')

    store.setCurrentDate('2025-01-03')
    store.setCurrentDate('2025-01-04')
    // The list of the day chosen first arrives late: it is not that day's.
    store.showDate('2025-01-03')
    expect(store.shownDate).toBe('2025-01-02')
    vi.advanceTimersByTime(SHOWN_DATE_HOLD_MS - 1)
    expect(store.shownDate).toBe('2025-01-02')
    vi.advanceTimersByTime(1)
    expect(store.shownDate).toBe('2025-01-04')
  })
})
