import { describe, expect, it } from 'vitest'
import {
  countdownLabel,
  countdownStep,
  countdownText,
  nextCountdownTarget,
  nextTextChange,
  secondsUntil,
  type CountdownPlan,
} from './countdown'

const plan = (fields: Partial<CountdownPlan>): CountdownPlan => ({
  repeat: 'daily',
  time: '18:00',
  repeatWeekDays: [],
  repeatMonthDays: [],
  ...fields,
})
const local = (text: string) => new Date(text)
const stamp = (date: Date | null) =>
  date &&
  `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}-${String(date.getDate()).padStart(2, '0')} ` +
    `${String(date.getHours()).padStart(2, '0')}:${String(date.getMinutes()).padStart(2, '0')}`

describe('nextCountdownTarget', () => {
  // 2024-03-06 is a Wednesday.
  it.each<[string, Partial<CountdownPlan>, string, string | null]>([
    ['daily before the time', {}, '2024-03-06T17:00:00', '2024-03-06 18:00'],
    ['daily at the time moves on', {}, '2024-03-06T18:00:00', '2024-03-07 18:00'],
    ['daily after the time, over a month end', {}, '2024-02-29T19:00:00', '2024-03-01 18:00'],
    ['weekly Mon+Wed 09:00 on Wed 10:00', { repeat: 'weekly', time: '09:00', repeatWeekDays: ['0', '2'] }, '2024-03-06T10:00:00', '2024-03-11 09:00'],
    ['weekly Mon+Wed 09:00 on Wed 08:00', { repeat: 'weekly', time: '09:00', repeatWeekDays: ['2', '0'] }, '2024-03-06T08:00:00', '2024-03-06 09:00'],
    ['weekly Sunday from Wednesday', { repeat: 'weekly', time: '09:00', repeatWeekDays: ['6'] }, '2024-03-06T08:00:00', '2024-03-10 09:00'],
    ['weekly over a year end', { repeat: 'weekly', time: '09:00', repeatWeekDays: ['0'] }, '2024-12-31T10:00:00', '2025-01-06 09:00'],
    ['monthly 2nd and 10th on the 1st', { repeat: 'monthly', time: '09:00', repeatMonthDays: ['1', '9'] }, '2024-03-01T12:00:00', '2024-03-02 09:00'],
    ['monthly 2nd and 10th on the 11th', { repeat: 'monthly', time: '09:00', repeatMonthDays: ['9', '1'] }, '2024-03-11T12:00:00', '2024-04-02 09:00'],
    ['monthly 10th sorts after 2nd numerically', { repeat: 'monthly', time: '09:00', repeatMonthDays: ['9', '1'] }, '2024-03-05T12:00:00', '2024-03-10 09:00'],
    ['monthly 31st of a 30-day month is the 1st of the next', { repeat: 'monthly', time: '09:00', repeatMonthDays: ['30'] }, '2024-04-15T12:00:00', '2024-05-01 09:00'],
    ['monthly 31st one month on is limited to February', { repeat: 'monthly', time: '09:00', repeatMonthDays: ['30'] }, '2024-01-31T12:00:00', '2024-02-29 09:00'],
    ['monthly with no day', { repeat: 'monthly', time: '09:00' }, '2024-01-31T12:00:00', null],
  ])('%s', (_, fields, now, expected) => {
    expect(stamp(nextCountdownTarget(plan(fields), local(now)))).toBe(expected)
  })
})

describe('countdown texts', () => {
  it.each([
    [3600, '1小时'],
    [3599, '59分钟59秒'],
    [3 * 86400 + 5 * 60, '3天5分钟'],
    [45, '45秒'],
    [0, ''],
    [31_536_000 + 2_628_000 * 2 + 7, '1年2个月'],
  ])('%i seconds read %s', (seconds, text) => {
    expect(countdownText(seconds)).toBe(text)
  })

  it.each([
    ['下班', '距离下班还剩'],
    ['一二三四五六七', '距离一二三四五六七还剩'],
    ['一二三四五六七八九', '距离一二三四...八九还剩'],
  ])('label of %s', (title, label) => {
    expect(countdownLabel(title)).toBe(label)
  })
})

describe('countdownStep', () => {
  const daily = plan({ time: '17:59' })

  it('moves on to tomorrow once reached, and back to today after the clock is set back an hour', () => {
    const reached = countdownStep(daily, local('2024-03-06T17:59:00'), local('2024-03-06T18:00:00'), false)
    expect(reached.reached).toBe(true)
    expect(stamp(reached.target)).toBe('2024-03-07 17:59')
    expect(countdownText(reached.remaining)).toBe('23小时59分钟')
    const setBack = countdownStep(daily, reached.target, local('2024-03-06T17:00:00'), true)
    expect(setBack).toMatchObject({ reached: false, remaining: 59 * 60 })
    expect(countdownText(setBack.remaining)).toBe('59分钟')
    expect(stamp(setBack.target)).toBe('2024-03-06 17:59')
  })

  it('keeps its target while the clock only runs on', () => {
    const target = local('2024-03-07T17:59:00')
    const step = countdownStep(daily, target, local('2024-03-06T17:00:00'), false)
    expect(step.target).toBe(target)
    expect(countdownText(step.remaining)).toBe('1天59分钟')
  })

  it('notifies a target that a clock set ahead has passed, then counts to the next', () => {
    const step = countdownStep(daily, local('2024-03-06T17:59:00'), local('2024-03-07T09:00:00'), true)
    expect(step.reached).toBe(true)
    expect(stamp(step.target)).toBe('2024-03-07 17:59')
  })

  it('has nothing to count without a target', () => {
    expect(countdownStep(plan({ repeat: 'weekly' }), null, local('2024-03-06T17:00:00'), true)).toEqual({
      target: null,
      remaining: 0,
      reached: false,
    })
  })
})

describe('nextTextChange', () => {
  const target = local('2024-03-06T18:00:00').getTime()
  // The text at `now` holds until the moment given, and changes at it.
  it.each<[string, number, string]>([
    ['hours and minutes hold to the minute', 2 * 3600_000 + 5 * 60_000 + 30_500, '2小时5分钟'],
    ['days and minutes hold to the minute', 3 * 86_400_000 + 5 * 60_000 + 700, '3天5分钟'],
    ['a month and days hold to the minute', 2_628_000_000 + 86_400_000 + 59_000, '1个月1天'],
    ['minutes and seconds change each second', 5 * 60_000 + 30_400, '5分钟31秒'],
    ['a whole hour changes at the next second', 3600_000, '1小时'],
    ['the last second ends at the target', 400, '1秒'],
  ])('%s', (_, before, text) => {
    const now = target - before
    const change = nextTextChange(target, now)
    const textAt = (moment: number) => countdownText(secondsUntil(target, moment))
    expect(textAt(now)).toBe(text)
    expect(change).toBeGreaterThan(now)
    expect(textAt(change - 1)).toBe(text)
    for (let moment = now; moment < change; moment += Math.max(1, Math.floor((change - now) / 97))) expect(textAt(moment)).toBe(text)
    expect(textAt(change)).not.toBe(text)
  })
})
