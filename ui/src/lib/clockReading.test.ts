import { describe, expect, it } from 'vitest'
import { CLOCK_CHANGE_MS, wallClockChanged } from './clockReading'

describe('wallClockChanged', () => {
  const first = { wall: 1_000_000, steady: 500 }
  it.each([
    ['no earlier reading', null, { wall: 5_000_000, steady: 600 }, false],
    ['both clocks ran on alike', first, { wall: 1_000_100, steady: 600 }, false],
    ['a late tick on a busy machine', first, { wall: 1_009_500, steady: 10_000 }, false],
    ['within the tolerance', first, { wall: 1_000_100 + CLOCK_CHANGE_MS, steady: 600 }, false],
    ['set back an hour', first, { wall: 1_000_100 - 3_600_000, steady: 600 }, true],
    ['set ahead a day (or a suspend)', first, { wall: 1_000_100 + 86_400_000, steady: 600 }, true],
  ])('%s', (_, previous, current, expected) => {
    expect(wallClockChanged(previous, current)).toBe(expected)
  })
})
