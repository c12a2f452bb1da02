import { describe, expect, it } from 'vitest'
import { chineseDayOf, dayLabel, holidayMark } from './chineseDay'

const marks = (y: number, m: number, d: number) => {
  const detail = chineseDayOf(y, m, d)
  return { label: dayLabel(detail), mark: holidayMark(detail), detail }
}

describe('Chinese-calendar marks', () => {
  it.each([
    ['the first day of 清明 shows the festival, not the term', 2025, 4, 4, '清明节', 'festival'],
    ['the first day of 冬至 shows 冬至节', 2025, 12, 21, '冬至节', 'festival'],
    ['1 October shows the solar festival 国庆节', 2025, 10, 1, '国庆节', 'festival'],
    ['lunar 8-15 of 2025 shows 中秋节', 2025, 10, 6, '中秋节', 'festival'],
    ['the day before lunar 1-1 shows 除夕', 2026, 2, 16, '除夕', 'festival'],
    ['the first day of another term shows the term', 2025, 2, 3, '立春', 'term'],
    ['a plain day shows its lunar day', 2025, 6, 10, '十五', 'lunar'],
    ['8 March shows 三八妇女节', 2025, 3, 8, '三八妇女节', 'festival'],
    ['1 August shows 八一建军节', 2025, 8, 1, '八一建军节', 'festival'],
  ])('%s', (_, y, m, d, text, kind) => {
    expect(marks(y, m, d).label).toEqual({ text, kind })
  })

  it('1 October 2025 carries no lunar festival; 6 October 2025 no solar one', () => {
    expect(chineseDayOf(2025, 10, 1).lunarFestival).toBeNull()
    expect(chineseDayOf(2025, 10, 6)).toMatchObject({ solarFestival: null, lunarFestival: '中秋节' })
  })

  it('a solar festival needs its first year: 教师节 from 1985, 建党节 from 1941', () => {
    expect(chineseDayOf(1984, 9, 10).solarFestival).toBeNull()
    expect(chineseDayOf(1985, 9, 10).solarFestival).toBe('教师节')
    expect(chineseDayOf(1940, 7, 1).solarFestival).toBeNull()
    expect(chineseDayOf(1941, 7, 1).solarFestival).toBe('建党节')
  })

  it.each([
    ['1 October 2025 is a rest day of 国庆中秋', 2025, 10, 1, '国庆中秋', '休'],
    ['28 September 2025 is its adjusted working day', 2025, 9, 28, '国庆中秋', '班'],
    ['1 January 2025 is 元旦节', 2025, 1, 1, '元旦节', '休'],
    ['3 September 2015 is 抗战胜利日', 2015, 9, 3, '抗战胜利日', '休'],
    ['15 February 2026 is a rest day of 春节', 2026, 2, 15, '春节', '休'],
    ['14 February 2026 is its adjusted working day', 2026, 2, 14, '春节', '班'],
    ['1 January 2026 is 元旦节', 2026, 1, 1, '元旦节', '休'],
    ['a day of a year without published data has no mark', 2030, 10, 1, null, null],
    ['an ordinary day has no mark', 2025, 6, 10, null, null],
  ])('%s', (_, y, m, d, holiday, mark) => {
    const { detail, mark: shown } = marks(y, m, d)
    expect(detail.holiday).toBe(holiday)
    expect(shown).toBe(mark)
    expect(detail.work).toBe(mark === '班')
  })

  it('names lunar days 初一 to 三十 and terms only on their first day', () => {
    expect(chineseDayOf(2025, 1, 29).lunarDay).toBe('初一')
    expect(chineseDayOf(2025, 2, 4).term).toBeNull()
    expect(chineseDayOf(2025, 2, 3).term).toBe('立春')
  })

  it('gives a far day a label, and a day beyond the library none without failing', () => {
    expect(dayLabel(chineseDayOf(1000, 1, 1)).text).not.toBe('')
    expect(dayLabel(chineseDayOf(9999, 1, 1)).text).not.toBe('')
    expect(chineseDayOf(9999, 12, 31)).toMatchObject({ holiday: null, lunarDay: '' })
  })
})
