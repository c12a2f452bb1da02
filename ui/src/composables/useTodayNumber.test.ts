import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { DAY_CHECK_MS } from '@/stores/calendar'
import { useTodayNumber } from './useTodayNumber'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('today following the wall clock', () => {
  it.each([
    ['midnight', new Date(2025, 0, 5, 23, 59, 58), new Date(2025, 0, 6, 0, 0, 1), 20250106],
    ['a day ahead', new Date(2025, 0, 5, 10), new Date(2025, 0, 6, 10), 20250106],
    ['a day back', new Date(2025, 0, 5, 10), new Date(2025, 0, 4, 10), 20250104],
  ])('follows %s within one check', (_, start, jumped, expected) => {
    vi.setSystemTime(start)
    const scope = effectScope()
    const today = scope.run(() => useTodayNumber())!
    vi.setSystemTime(jumped)
    vi.advanceTimersByTime(DAY_CHECK_MS)
    expect(today.value).toBe(expected)
    scope.stop()
  })

  it('stops checking when its scope ends', () => {
    vi.setSystemTime(new Date(2025, 0, 5, 10))
    const scope = effectScope()
    const today = scope.run(() => useTodayNumber())!
    scope.stop()
    vi.setSystemTime(new Date(2025, 0, 9, 10))
    vi.advanceTimersByTime(2 * DAY_CHECK_MS)
    expect(today.value).toBe(20250105)
  })
})
