import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createSingleClick, DOUBLE_CLICK_MS } from './singleClick'

describe('single clicks', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('runs a lone click once the double-click time has passed', () => {
    const clicks = createSingleClick()
    const action = vi.fn()
    clicks.click(1, action)
    vi.advanceTimersByTime(DOUBLE_CLICK_MS - 1)
    expect(action).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(action).toHaveBeenCalledTimes(1)
  })

  it('a double click runs neither click, on the same row or on two rows', () => {
    const clicks = createSingleClick()
    const first = vi.fn()
    const second = vi.fn()
    clicks.click(1, first)
    vi.advanceTimersByTime(150)
    clicks.click(2, second)
    vi.advanceTimersByTime(DOUBLE_CLICK_MS * 2)
    expect(first).not.toHaveBeenCalled()
    expect(second).not.toHaveBeenCalled()
  })

  it('two clicks far enough apart both run', () => {
    const clicks = createSingleClick()
    const action = vi.fn()
    clicks.click(1, action)
    vi.advanceTimersByTime(DOUBLE_CLICK_MS)
    clicks.click(1, action)
    vi.advanceTimersByTime(DOUBLE_CLICK_MS)
    expect(action).toHaveBeenCalledTimes(2)
  })
})
