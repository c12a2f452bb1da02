import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { msToNextSecond, onWallSeconds } from './wallSeconds'

const start = new Date(2025, 0, 5, 10, 0, 0, 300).getTime()

beforeEach(() => vi.useFakeTimers({ now: start }))
afterEach(() => vi.useRealTimers())

describe('ticks on the wall clock seconds', () => {
  it('plan to the next whole second, and a millisecond on for a timer that fired early', () => {
    expect([0, 1, 300, 999].map((ms) => msToNextSecond(start - 300 + ms))).toEqual([1000, 999, 700, 1])
  })

  it('serve every caller from one timer, on the second, until the last one stops', () => {
    const seen: Array<[string, number]> = []
    const stopA = onWallSeconds(() => seen.push(['a', Date.now() - start]))
    const stopB = onWallSeconds(() => seen.push(['b', Date.now() - start]))
    expect(vi.getTimerCount()).toBe(1)
    vi.advanceTimersByTime(2000)
    expect(seen).toEqual([['a', 700], ['b', 700], ['a', 1700], ['b', 1700]])
    stopA()
    vi.advanceTimersByTime(1000)
    expect(seen.slice(4)).toEqual([['b', 2700]])
    stopB()
    expect(vi.getTimerCount()).toBe(0)
  })

  it('fall on the second again one tick after the wall clock was set', () => {
    const phases: number[] = []
    const stop = onWallSeconds(() => phases.push(Date.now() % 1000))
    vi.advanceTimersByTime(700)
    vi.setSystemTime(Date.now() + 3_600_000 + 450)
    vi.advanceTimersByTime(3000)
    stop()
    expect(phases[0]).toBe(0)
    expect(phases[1]).toBe(450)
    expect(phases.slice(2)).toEqual([0, 0])
  })

  it('go on after a caller that throws', () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    let calls = 0
    const stopA = onWallSeconds(() => {
      throw new Error('broken')
    })
    const stopB = onWallSeconds(() => calls++)
    vi.advanceTimersByTime(2000)
    expect(calls).toBe(2)
    expect(warn).toHaveBeenCalledTimes(2)
    stopA()
    stopB()
    warn.mockRestore()
  })
})
