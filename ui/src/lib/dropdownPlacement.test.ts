import { describe, expect, test } from 'vitest'
import { dropdownPlacement } from './dropdownPlacement'

describe('dropdownPlacement of a 224 px list', () => {
  test.each([
    ['room below', { top: 100, bottom: 132 }, 600, { above: false, height: 224 }],
    ['room above only', { top: 500, bottom: 532 }, 600, { above: true, height: 224 }],
    ['short on both sides, more below', { top: 150, bottom: 182 }, 400, { above: false, height: 210 }],
    ['short on both sides, more above', { top: 180, bottom: 212 }, 380, { above: true, height: 172 }],
  ])('%s', (_, field, windowHeight, expected) => {
    expect(dropdownPlacement(field, windowHeight, 224)).toEqual(expected)
  })
})
