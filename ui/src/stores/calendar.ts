// "calendar-store": the chosen date and week, the date on screen, today's date and
// the week's counts of uncompleted to-dos. A 5 s check on a worker timer notices
// midnight.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import dayjs from 'dayjs'
import isoWeek from 'dayjs/plugin/isoWeek'
import { formatDate, toDateNumber, WEEKDAY_NAMES } from '@/lib/date'
import { setBackgroundInterval } from '@/lib/timers'
import { todoService } from '@/services/todoService'

dayjs.extend(isoWeek)

export interface WeekEntry {
  day: string
  date: string
  value: string
}

export function weekFrom(firstDay: dayjs.ConfigType = dayjs().startOf('isoWeek')): WeekEntry[] {
  const first = dayjs(firstDay)
  return WEEKDAY_NAMES.map((day, i) => {
    const date = first.add(i, 'day')
    return { day, date: date.format('MM-DD'), value: date.format('YYYY-MM-DD') }
  })
}

export const DAY_CHECK_MS = 5000
// How long the marks of a newly chosen day wait for its list at most.
export const SHOWN_DATE_HOLD_MS = 100

export const useCalendarStore = defineStore('calendar-store', () => {
  const today = ref(formatDate())
  const currentDate = ref(today.value)
  // The day that the window's marks (the selected tab, the way back to today)
  // show: it follows currentDate once the list has painted that day's rows
  // (showDate), so that the marks never name a day whose rows are not yet there,
  // or after SHOWN_DATE_HOLD_MS for a slow list.
  const shownDate = ref(currentDate.value)
  let shownDateHold: ReturnType<typeof setTimeout> | undefined
  const currentWeek = ref<WeekEntry[]>(weekFrom())
  const currentWeekUncompletedTodosCount = ref<number[]>([])

  function setCurrentWeek(firstDay?: dayjs.ConfigType): void {
    currentWeek.value = weekFrom(firstDay ?? dayjs().startOf('isoWeek'))
  }

  function setCurrentDate(date: string = formatDate()): void {
    currentDate.value = String(date)
    clearTimeout(shownDateHold)
    shownDateHold = setTimeout(() => (shownDate.value = currentDate.value), SHOWN_DATE_HOLD_MS)
  }

  // The list holds the rows of `date`; a list of a day chosen before is not shown.
  function showDate(date: string): void {
    if (date !== currentDate.value) return
    clearTimeout(shownDateHold)
    shownDate.value = date
  }

  async function loadCurrentWeekUncompletedTodosCount(): Promise<void> {
    const week = currentWeek.value
    const counts = await todoService.countUncompletedTodosByDateRange(
      toDateNumber(week[0].value),
      toDateNumber(week[week.length - 1].value),
    )
    currentWeekUncompletedTodosCount.value = week.map(
      (entry) => counts.find((row) => row.date === toDateNumber(entry.value))?.count ?? 0,
    )
  }

  // Follows the clock to a new day even when the user moved the week or date away.
  function checkDay(): void {
    const now = formatDate()
    if (now === today.value) return
    today.value = now
    setCurrentWeek(dayjs(now).startOf('isoWeek'))
    setCurrentDate(now)
  }

  setBackgroundInterval(checkDay, DAY_CHECK_MS)

  return {
    currentDate,
    shownDate,
    currentWeek,
    currentWeekUncompletedTodosCount,
    today,
    setCurrentWeek,
    setCurrentDate,
    showDate,
    loadCurrentWeekUncompletedTodosCount,
    checkDay,
  }
})
