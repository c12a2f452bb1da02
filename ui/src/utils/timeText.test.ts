import { describe, expect, it } from 'vitest'
import { cleanTimeInput, MAX_HOUR, MAX_MINUTE, nextHalfHour } from './timeText'
import { focusClockText, focusLength, remainingText } from './remainingTime'

describe('cleanTimeInput', () => {
  it.each([
    ['', MAX_HOUR, ''],
    ['0', MAX_HOUR, '00'],
    ['000', MAX_MINUTE, '00'],
    ['9', MAX_HOUR, '09'],
    ['7', MAX_MINUTE, '07'],
    ['99', MAX_HOUR, '23'],
    ['123', MAX_HOUR, '12'],
    ['05', MAX_MINUTE, '05'],
    ['60', MAX_MINUTE, '59'],
    ['ab', MAX_HOUR, ''],
    ['1a2', MAX_MINUTE, '12'],
  ])('%j with max %i gives %j', (typed, max, expected) => {
    expect(cleanTimeInput(typed, max)).toBe(expected)
  })
})

describe('nextHalfHour', () => {
  it.each([
    ['14:10', '14:30'],
    ['14:30', '15:00'],
    ['09:29', '09:30'],
    ['23:45', '00:00'],
  ])('at %s proposes %s', (now, proposed) => {
    const [h, m] = now.split(':').map(Number)
    expect(nextHalfHour(new Date(2024, 0, 1, h, m))).toBe(proposed)
  })
})

describe('remainingText', () => {
  it.each([
    [90, false, '剩余1分钟30秒'],
    [90, true, '1m30s'],
    [3600, false, '剩余1小时'],
    [86400 + 1, true, '1d1s'],
    [0, false, '已到时间'],
    [-5, true, '已到时间'],
  ])('%i seconds (short %s) read %s', (seconds, short, text) => {
    expect(remainingText(seconds, short)).toBe(text)
  })
})

describe('focus timer', () => {
  it.each([
    [1500, '25:00'],
    [1499, '24:59'],
    [300, '05:00'],
    [6000, '100:00'],
    [0, '00:00'],
  ])('%i seconds show %s', (seconds, text) => {
    expect(focusClockText(seconds)).toBe(text)
  })

  it.each([
    [undefined, 1500],
    ['', 1500],
    [0, 1500],
    ['1500.0', 1500],
    [2.5 * 60, 150],
  ])('the length setting %j is %i seconds', (setting, seconds) => {
    expect(focusLength(setting)).toBe(seconds)
  })
})
