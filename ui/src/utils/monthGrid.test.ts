import { describe, expect, it } from 'vitest'
import { FIRST_YEAR, LAST_YEAR, monthGrid, monthTitle, shiftMonth, yearChoices } from './monthGrid'

describe('monthGrid', () => {
  it.each([
    ['June 2025 (1 June a Sunday)', 2025, 6, 5, 20250601, 20250705],
    ['February 2015 (exactly four weeks)', 2015, 2, 4, 20150201, 20150228],
    ['March 2025 (a Saturday start with 31 days)', 2025, 3, 6, 20250223, 20250405],
    ['February 2024 (a leap day)', 2024, 2, 5, 20240128, 20240302],
    ['January 1000', 1000, 1, 5, 9991229, 10000201],
    ['December 9999', 9999, 12, 5, 99991128, 100000101],
  ])('%s has %i rows from its first to its last cell', (_, year, month, rows, first, last) => {
    const grid = monthGrid(year, month)
    expect(grid.rows).toHaveLength(rows)
    expect(grid.rows.every((row) => row.length === 7 && row[0].weekday === 0 && row[6].weekday === 6)).toBe(true)
    expect(grid.cells[0].date).toBe(first)
    expect(grid.cells.at(-1)!.date).toBe(last)
  })

  it('marks the cells of the neighbouring months and counts each day once', () => {
    const grid = monthGrid(2025, 6)
    expect(grid.cells.filter((cell) => cell.inMonth).map((cell) => cell.day)).toEqual(
      Array.from({ length: 30 }, (_, i) => i + 1),
    )
    expect(grid.cells.filter((cell) => !cell.inMonth).map((cell) => cell.date)).toEqual([
      20250701, 20250702, 20250703, 20250704, 20250705,
    ])
    expect(new Set(grid.cells.map((cell) => cell.date)).size).toBe(grid.cells.length)
  })

  it('keeps whole days across a daylight-saving change of the local zone', () => {
    const dates = monthGrid(2025, 3).cells.map((cell) => cell.date)
    expect(dates).toContain(20250330)
    expect(dates).toContain(20250331)
  })
})

describe('shiftMonth', () => {
  it.each([
    [{ year: 2025, month: 1, day: 31 }, 1, { year: 2025, month: 2, day: 28 }],
    [{ year: 2024, month: 1, day: 31 }, 1, { year: 2024, month: 2, day: 29 }],
    [{ year: 2025, month: 12, day: 15 }, 1, { year: 2026, month: 1, day: 15 }],
    [{ year: 2025, month: 1, day: 15 }, -1, { year: 2024, month: 12, day: 15 }],
    [{ year: FIRST_YEAR, month: 1, day: 5 }, -1, { year: FIRST_YEAR, month: 1, day: 1 }],
    [{ year: LAST_YEAR, month: 12, day: 5 }, 1, { year: LAST_YEAR, month: 12, day: 31 }],
  ])('%o moved by %i month is %o', (ref, months, expected) => {
    expect(shiftMonth(ref, months)).toEqual(expected)
  })
})

describe('month jump', () => {
  it('offers 21 years around the chosen one, within four-digit years', () => {
    expect(yearChoices(2025)).toEqual(Array.from({ length: 21 }, (_, i) => 2015 + i))
    expect(yearChoices(1003)[0]).toBe(FIRST_YEAR)
    expect(yearChoices(9995).at(-1)).toBe(LAST_YEAR)
  })

  it('titles the month in the long form', () => {
    expect(monthTitle(2025, 6)).toBe('2025年6月')
  })
})
