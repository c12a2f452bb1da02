import { describe, expect, it } from 'vitest'
import { isBlockedKey } from './pageGuards'

describe('isBlockedKey', () => {
  it.each([
    ['F5', false, true],
    ['F5', true, true],
    ['F3', false, true],
    ['F7', false, true],
    ['F12', false, false],
    ['R', true, true], // Ctrl+Shift+R
    ['r', true, true],
    ['j', true, true],
    ['S', true, true], // Ctrl+Shift+S
    ['s', true, false], // Ctrl+s reaches the page
    ['f', false, false],
    ['c', true, false],
    ['P', true, true],
    ['u', true, true],
    ['g', true, true],
    ['G', true, true],
  ])('%s with ctrl %s blocked: %s', (key, ctrlKey, blocked) => {
    expect(isBlockedKey({ key, ctrlKey })).toBe(blocked)
  })
})
