// The main list's flows: the list rules on the dated to-do store, new to-dos
// dated by the shown day (today in the mode "all"), sub-to-dos by their parent.
import { computed } from 'vue'
import { todayNumber, toDateNumber } from '@/lib/date'
import { useCalendarStore } from '@/stores/calendar'
import { useSettingStore } from '@/stores/setting'
import { useStatusStore } from '@/stores/status'
import { useTodoStore } from '@/stores/todo'
import type { Todo } from '@/types/todo'
import { orderByColor } from '@/utils/ordering'
import { useListFlows, type ContentInstance } from './useListFlows'

export { registerInto } from './useListFlows'

export function useTodoListFlows(scrollToBottom: () => void, contents: Map<string, ContentInstance>) {
  const store = useTodoStore()
  const settings = useSettingStore()
  const status = useStatusStore()
  const calendar = useCalendarStore()

  const showMode = computed(() => status.status.showMode ?? 'default')
  const currentDate = computed(() => toDateNumber(calendar.currentDate))

  const flows = useListFlows<Todo>({
    store,
    setting: () => settings.setting,
    withDate: true,
    newItem: (fields) => ({
      title: '',
      completed: false,
      editing: true,
      date: showMode.value === 'all' ? todayNumber() : currentDate.value,
      content: null,
      color: null,
      parent_id: null,
      ...fields,
    }),
    childFields: (parent) => ({ date: parent.date }),
    scrollToBottom,
    contents,
  })

  async function reload(): Promise<void> {
    await store.loadTodos(currentDate.value, showMode.value)
    if (orderByColor(settings.setting)) await flows.applyColorOrder()
  }

  return { ...flows, store, settings, status, calendar, showMode, currentDate, reload }
}
