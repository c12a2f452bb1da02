import { describe, expect, it } from 'vitest'
import { exportFileName, todoRange } from './todoRange'

const wednesday = new Date(2025, 0, 29, 15, 30)

describe('todoRange', () => {
  it.each([
    ['week', {}, { range: 'week', startDate: 20250127, endDate: 20250202, text: '20250127-20250202' }],
    ['month', {}, { range: 'month', startDate: 20250101, endDate: 20250131, text: '20250101-20250131' }],
    ['year', {}, { range: 'year', startDate: 20250101, endDate: 20251231, text: '20250101-20251231' }],
    ['all', {}, { range: 'all', text: '全部' }],
    ['custom', { start: 20250101 }, { range: 'custom', startDate: 20250101, text: '20250101-' }],
    ['custom', { end: 20250301 }, { range: 'custom', endDate: 20250301, text: '-20250301' }],
    ['custom', { start: null, end: null }, { range: 'custom', text: '-' }],
    ['custom', { start: 20250101, end: 20250301 }, { range: 'custom', startDate: 20250101, endDate: 20250301, text: '20250101-20250301' }],
  ] as const)('%s %j on Wednesday 29 January 2025', (choice, custom, expected) => {
    expect(todoRange(choice, wednesday, custom)).toEqual(expected)
  })

  it.each([
    [new Date(2025, 1, 2, 23, 59), 20250127, 20250202], // Sunday belongs to the week before
    [new Date(2024, 11, 30), 20241230, 20250105], // a week across the new year
  ])('the week of %s', (today, start, end) => {
    expect(todoRange('week', today)).toMatchObject({ startDate: start, endDate: end })
  })

  it('a leap February ends on the 29th', () => {
    expect(todoRange('month', new Date(2024, 1, 10)).endDate).toBe(20240229)
  })

  it('names export files after the range', () => {
    expect(exportFileName(todoRange('all'), 'md')).toBe('待办（全部）.md')
    expect(exportFileName(todoRange('custom', wednesday, { start: 20250101 }), 'csv')).toBe('待办（20250101-）.csv')
  })
})
