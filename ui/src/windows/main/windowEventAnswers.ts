// What the main window, the one that always exists, answers for the others: the
// mini window asking for the list it mirrors, and the tray menu's items.
import { onUnmounted, toRaw } from 'vue'
import { currentWindowLabel, emit, listen, type UnlistenFn } from '@/platform'
import { openOverviewWindow, openSettingWindow } from '@/services/windowOpeners'
import { useSettingStore } from '@/stores/setting'
import { TODOS_UPDATED, useTodoStore, type TodosUpdatedPayload } from '@/stores/todo'
import { MINI_WINDOW_READY } from '@/windows/mini/miniEvents'

export const TRAY_TOGGLE_MINI_WINDOW = 'toggle-mini-window'
export const TRAY_SHOW_OVERVIEW_WINDOW = 'show-overview-window'
export const TRAY_SETTING = 'setting'

export function useWindowEventAnswers(): void {
  const store = useTodoStore()
  const settings = useSettingStore()
  const failed = (what: string) => (error: unknown) => console.error(`${what} failed`, error)

  const offs: Array<Promise<UnlistenFn>> = [
    listen(MINI_WINDOW_READY, () => {
      const payload: TodosUpdatedPayload = { todos: toRaw(store.todos), label: currentWindowLabel() }
      emit(TODOS_UPDATED, payload).catch(failed('answering the mini window'))
    }),
    listen(TRAY_TOGGLE_MINI_WINDOW, () => {
      const enable = settings.setting.miniWindow?.enable === 'true' ? 'false' : 'true'
      settings.saveSetting({ miniWindow: { enable } }).catch(failed('switching the mini window'))
    }),
    listen(TRAY_SHOW_OVERVIEW_WINDOW, () => void openOverviewWindow().catch(failed('opening the overview'))),
    listen(TRAY_SETTING, () => void openSettingWindow().catch(failed('opening the settings'))),
  ]
  onUnmounted(() => offs.forEach((off) => void off.then((unlisten) => unlisten())))
}
