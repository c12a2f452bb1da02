// "reminder-store": notifies today's to-dos when their time comes. Lives in the
// main window, which is never closed, so reminders fire while it is hidden.
import { defineStore } from 'pinia'
import { watch } from 'vue'
import { useDebounceFn } from '@vueuse/core'
import dayjs from 'dayjs'
import { listen } from '@/platform'
import { toDateNumber } from '@/lib/date'
import { clearBackgroundTimeout, setBackgroundTimeout } from '@/lib/timers'
import { rerunAfter } from '@/lib/rerunAfter'
import { onWallSeconds } from '@/lib/wallSeconds'
import { DB_RELOADED } from '@/services/dbService'
import { alertReminder } from '@/services/reminderAlert'
import { settingValue } from '@/utils/settingKeys'
import { todoService } from '@/services/todoService'
import { dueReminders, refreshReminderMap, reminderTitle, ShownReminders, type ReminderMap } from '@/utils/reminderSchedule'
import { DAY_CHECK_MS, useCalendarStore } from './calendar'
import { useSettingStore } from './setting'
import { TODOS_UPDATED } from './todo'
import { getRepeatTodosByDateRange } from './todoOccurrences'

// The first rebuild of a new day may come this long after the day began (the
// day check, its debounce, the reads): a reminder of the day's first seconds is
// still due then, not past.
const DAY_TURN_GRACE_MS = DAY_CHECK_MS + 2000

export const useReminderStore = defineStore('reminder-store', () => {
  const calendar = useCalendarStore()
  const settings = useSettingStore()
  const reminders: ReminderMap = new Map()
  const shown = new ShownReminders()
  let stopTicks: (() => void) | null = null
  let midnight: number | null = null
  // The day the map was built for.
  let builtFor: number | null = null
  const startedAt = Date.now()

  // Ticks on the wall clock's seconds while a reminder is unshown; otherwise one
  // wake at midnight, so that a reminder early in the new day waits for no day check.
  function keepTicking(): void {
    if (midnight !== null) clearBackgroundTimeout(midnight)
    midnight = null
    if (reminders.size > 0) {
      stopTicks ??= onWallSeconds(tick)
      return
    }
    stopTicks?.()
    stopTicks = null
    const next = dayjs().add(1, 'day').startOf('day').valueOf()
    midnight = setBackgroundTimeout(tick, next - Date.now())
  }

  function tick(): void {
    calendar.checkDay()
    const sound = settingValue<string>(settings.setting, 'notificationSound')
    for (const entry of dueReminders(reminders, Date.now())) {
      alertReminder(reminderTitle(entry.todo), sound)
      shown.add(entry)
      reminders.delete(entry.todoId)
    }
    keepTicking()
  }

  // The moments a rebuild keeps although more than the grace ago: none on a day
  // already built; on the first build, since the store began; on a new day, its
  // first seconds, which no look has covered.
  function dueSince(today: number, now: number): number {
    if (today === builtFor) return Infinity
    return builtFor === null ? startedAt : now - DAY_TURN_GRACE_MS
  }

  // A refresh asked for while one runs is run once more after it: the running one
  // may have read the list before the change that asked.
  const refresh = rerunAfter(rebuild)

  // The ticking goes on through a rebuild, and what came due meanwhile is shown
  // at its end, not a tick later.
  async function rebuild(): Promise<void> {
    try {
      const today = toDateNumber(calendar.today)
      const plain = await todoService.getTodosByDate(today)
      const occurrences = await getRepeatTodosByDateRange(today, today)
      const now = Date.now()
      refreshReminderMap(reminders, plain, occurrences, now, shown, dueSince(today, now))
      builtFor = today
    } catch (error) {
      console.warn('refreshing reminders failed', error)
    }
    tick()
  }

  const refreshSoon = useDebounceFn(refresh, 500)
  const refreshAfterDayChange = useDebounceFn(refresh, 300)

  void refresh()
  void listen(TODOS_UPDATED, () => void refreshSoon())
  void listen(DB_RELOADED, () => void refresh())
  watch(
    () => calendar.today,
    () => void refreshAfterDayChange(),
  )

  return { reminders, refresh }
})
