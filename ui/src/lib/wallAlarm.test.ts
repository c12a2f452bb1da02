import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { wallAlarmCore } from './wallAlarm'

const start = new Date(2025, 0, 6, 12, 0, 0, 300).getTime()

beforeEach(() => vi.useFakeTimers({ now: start }))
afterEach(() => vi.useRealTimers())

describe('a wall-clock alarm', () => {
  it('goes off at its moment, once, and not before', () => {
    const fired: number[] = []
    const set = wallAlarmCore(() => fired.push(Date.now() - start))
    set(start + 90_000)
    vi.advanceTimersByTime(89_999)
    expect(fired).toEqual([])
    vi.advanceTimersByTime(1)
    expect(fired).toEqual([90_000])
    vi.advanceTimersByTime(60_000)
    expect(fired).toHaveLength(1)
  })

  it.each([
    ['ahead', 3_600_000],
    ['back', -3_600_000],
    ['ahead by a suspend of a minute', 60_000],
  ])('goes off within a second of the wall clock set %s', (_, shift) => {
    const fired: number[] = []
    const set = wallAlarmCore(() => fired.push(Date.now()))
    set(start + 6 * 3_600_000)
    vi.advanceTimersByTime(5000)
    vi.setSystemTime(Date.now() + shift)
    vi.advanceTimersByTime(1000)
    expect(fired).toHaveLength(1)
  })

  it('is moved or cleared by setting it again', () => {
    const fired: number[] = []
    const set = wallAlarmCore(() => fired.push(Date.now() - start))
    set(start + 10_000)
    set(start + 20_000)
    vi.advanceTimersByTime(15_000)
    set(null)
    vi.advanceTimersByTime(60_000)
    expect(fired).toEqual([])
    set(start + 80_000)
    vi.advanceTimersByTime(10_000)
    expect(fired).toEqual([80_000])
  })
})
