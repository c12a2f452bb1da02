// "reminder-store": notifies today's to-dos when their time comes. Lives in the
// main window, which is never closed, so reminders fire while it is hidden.
import { defineStore } from 'pinia'
import { watch } from 'vue'
import { useDebounceFn } from '@vueuse/core'
import { listen } from '@/platform'
import { toDateNumber } from '@/lib/date'
import { clearBackgroundInterval, setBackgroundInterval } from '@/lib/timers'
import { DB_RELOADED } from '@/services/dbService'
import { alertReminder } from '@/services/reminderAlert'
import { settingValue } from '@/utils/settingKeys'
import { todoService } from '@/services/todoService'
import {
  dueReminders,
  hasPendingReminder,
  refreshReminderMap,
  reminderTitle,
  ShownReminders,
  type ReminderMap,
} from '@/utils/reminderSchedule'
import { useCalendarStore } from './calendar'
import { useSettingStore } from './setting'
import { TODOS_UPDATED } from './todo'
import { getRepeatTodosByDateRange } from './todoOccurrences'

const TICK_MS = 1000

export const useReminderStore = defineStore('reminder-store', () => {
  const calendar = useCalendarStore()
  const settings = useSettingStore()
  const reminders: ReminderMap = new Map()
  const shown = new ShownReminders()
  let timer: number | null = null
  let running: Promise<void> | null = null

  function stopTicking(): void {
    if (timer !== null) clearBackgroundInterval(timer)
    timer = null
  }

  function tick(): void {
    const sound = settingValue<string>(settings.setting, 'notificationSound')
    for (const entry of dueReminders(reminders, Date.now())) {
      const title = reminderTitle(entry.todo)
      alertReminder(title, sound)
      shown.add(entry)
      reminders.delete(entry.todoId)
    }
    if (reminders.size === 0) stopTicking()
  }

  function startTicking(): void {
    stopTicking()
    if (hasPendingReminder(reminders, Date.now())) timer = setBackgroundInterval(tick, TICK_MS)
  }

  // A refresh asked for while one runs is dropped; its caller waits for the running one.
  function refresh(): Promise<void> {
    running ??= rebuild().finally(() => (running = null))
    return running
  }

  async function rebuild(): Promise<void> {
    try {
      const today = toDateNumber(calendar.today)
      const plain = await todoService.getTodosByDate(today)
      const occurrences = await getRepeatTodosByDateRange(today, today)
      stopTicking()
      refreshReminderMap(reminders, plain, occurrences, Date.now(), shown)
    } catch (error) {
      console.warn('refreshing reminders failed', error)
    } finally {
      startTicking()
    }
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
