// The Chinese-calendar marks of a day: official rest or working day, festivals,
// the first day of a solar term and the lunar day, from the lunar library.
import { LegalHoliday, SolarDay, SolarFestival } from 'tyme4ts'

export interface ChineseDayDetail {
  holiday: string | null
  // An adjusted working day of a holiday; false without a holiday.
  work: boolean
  solarFestival: string | null
  lunarFestival: string | null
  lunarDay: string
  // Only on the term's first day.
  term: string | null
}

// The names the calendar shows where the library words them otherwise.
const HOLIDAY_NAMES: Record<string, string> = { 元旦: '元旦节' }
const SOLAR_FESTIVAL_NAMES: Record<string, string> = {
  妇女节: '三八妇女节',
  劳动节: '五一劳动节',
  青年节: '五四青年节',
  儿童节: '六一儿童节',
  建军节: '八一建军节',
}

const renamed = (names: Record<string, string>, name: string) => names[name] ?? name

const NO_MARKS: ChineseDayDetail = {
  holiday: null,
  work: false,
  solarFestival: null,
  lunarFestival: null,
  lunarDay: '',
  term: null,
}

function marksOf(year: number, month: number, day: number): ChineseDayDetail {
  const solar = SolarDay.fromYmd(year, month, day)
  const holiday = LegalHoliday.fromYmd(year, month, day)
  const festival = SolarFestival.fromYmd(year, month, day)
  const lunar = solar.getLunarDay()
  const termDay = solar.getTermDay()
  return {
    holiday: holiday ? renamed(HOLIDAY_NAMES, holiday.getName()) : null,
    work: holiday ? holiday.isWork() : false,
    solarFestival: festival ? renamed(SOLAR_FESTIVAL_NAMES, festival.getName()) : null,
    lunarFestival: lunar.getFestival()?.getName() ?? null,
    lunarDay: lunar.getName(),
    term: termDay.getDayIndex() === 0 ? termDay.getName() : null,
  }
}

export function chineseDayOf(year: number, month: number, day: number): ChineseDayDetail {
  try {
    return marksOf(year, month, day)
  } catch {
    // Beyond the library's years (the last days of 9999 reach into 10000 in the
    // lunar calendar): the day keeps its number only.
    return NO_MARKS
  }
}

export type DayLabelKind = 'festival' | 'term' | 'lunar'

// The one text the cell shows beside its number: a festival (the solar one
// first), else a term's first day, else the lunar day.
export function dayLabel(detail: ChineseDayDetail): { text: string; kind: DayLabelKind } {
  const festival = detail.solarFestival ?? detail.lunarFestival
  if (festival) return { text: festival, kind: 'festival' }
  if (detail.term) return { text: detail.term, kind: 'term' }
  return { text: detail.lunarDay, kind: 'lunar' }
}

// "班" on an adjusted working day, "休" on a rest day, nothing otherwise.
export function holidayMark(detail: ChineseDayDetail): '班' | '休' | null {
  if (!detail.holiday) return null
  return detail.work ? '班' : '休'
}
