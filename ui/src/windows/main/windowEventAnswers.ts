// What the main window, the one that always exists, answers for the others: the
// mini window asking for the list it mirrors, and the tray menu's items.
import { onUnmounted, toRaw } from 'vue'
import { useSwitchSetting } from '@/composables/useSwitchSetting'
import {
  MINI_WINDOW_READY,
  TODOS_UPDATED,
  TRAY_SETTING,
  TRAY_SHOW_OVERVIEW_WINDOW,
  TRAY_TOGGLE_MINI_WINDOW,
  type TodosUpdatedPayload,
} from '@/events'
import { logFailure } from '@/lib/logFailure'
import { currentWindowLabel, emit, listen, type UnlistenFn } from '@/platform'
import { openOverviewWindow, openSettingWindow } from '@/services/windowOpeners'
import { useTodoStore } from '@/stores/todo'
import { postponeOverdue } from '@/components/todo/postponeNotice'

export { TRAY_SETTING, TRAY_SHOW_OVERVIEW_WINDOW, TRAY_TOGGLE_MINI_WINDOW }

export function useWindowEventAnswers(): void {
  const store = useTodoStore()
  const miniWindow = useSwitchSetting('miniWindow.enable')

  const offs: Array<Promise<UnlistenFn>> = [
    listen(MINI_WINDOW_READY, () => {
      const payload: TodosUpdatedPayload = { todos: toRaw(store.todos), label: currentWindowLabel() }
      emit(TODOS_UPDATED, payload).catch(logFailure('answering the mini window'))
    }),
    listen(TRAY_TOGGLE_MINI_WINDOW, () => void miniWindow.toggle().catch(logFailure('switching the mini window'))),
    listen(TRAY_SHOW_OVERVIEW_WINDOW, () => void openOverviewWindow().catch(logFailure('opening the overview'))),
    // Closing the settings window postpones overdue to-dos here when the setting asks for it.
    listen(
      TRAY_SETTING,
      () => void openSettingWindow(() => postponeOverdue(store)).catch(logFailure('opening the settings')),
    ),
  ]
  onUnmounted(() => offs.forEach((off) => void off.then((unlisten) => unlisten())))
}
