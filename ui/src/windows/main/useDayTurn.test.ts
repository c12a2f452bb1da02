import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { DAY_CHECK_MS } from '@/stores/calendar'
import { useDayTurn } from './useDayTurn'

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
})
afterEach(() => vi.useRealTimers())

describe('the day turn of the main window', () => {
  it('postpones once at midnight, with no week strip on screen', async () => {
    vi.setSystemTime(new Date(2025, 0, 5, 23, 59, 58))
    const postpone = vi.fn(() => Promise.resolve())
    const scope = effectScope()
    scope.run(() => useDayTurn(postpone))
    vi.advanceTimersByTime(DAY_CHECK_MS)
    await nextTick()
    expect(postpone).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(6 * DAY_CHECK_MS)
    await nextTick()
    expect(postpone).toHaveBeenCalledTimes(1)
    scope.stop()
  })

  it('postpones once for a clock that jumps a day ahead, and not while the day stays', async () => {
    vi.setSystemTime(new Date(2025, 0, 5, 12))
    const postpone = vi.fn(() => Promise.resolve())
    const scope = effectScope()
    scope.run(() => useDayTurn(postpone))
    vi.advanceTimersByTime(3 * DAY_CHECK_MS)
    await nextTick()
    expect(postpone).not.toHaveBeenCalled()
    vi.setSystemTime(new Date(2025, 0, 6, 12))
    vi.advanceTimersByTime(DAY_CHECK_MS)
    await nextTick()
    expect(postpone).toHaveBeenCalledTimes(1)
    scope.stop()
  })
})
