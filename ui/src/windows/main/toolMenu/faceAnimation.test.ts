import { afterEach, describe, expect, it, vi } from 'vitest'
import { delayToLoopEnd, useFaceAnimation } from './faceAnimation'

describe('face animation', () => {
  afterEach(() => vi.useRealTimers())

  it.each([
    [0, 500, 1944, 1444],
    [0, 1944, 1944, 1944],
    [100, 4100, 1971, 1913],
  ])('entered %i, left %i, loop %i: still after %i ms', (entered, left, loop, delay) => {
    expect(delayToLoopEnd(entered, left, loop)).toBe(delay)
  })

  it('plays the running loop to its end, and a return cancels the switch back', () => {
    vi.useFakeTimers({ now: 0 })
    const face = useFaceAnimation(1944)
    face.enter()
    vi.advanceTimersByTime(500)
    face.leave()
    vi.advanceTimersByTime(1443)
    expect(face.animated.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(face.animated.value).toBe(false)
    face.enter()
    face.leave()
    vi.advanceTimersByTime(1000)
    face.enter()
    vi.advanceTimersByTime(5000)
    expect(face.animated.value).toBe(true)
  })
})
