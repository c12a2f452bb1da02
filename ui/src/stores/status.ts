// "status-store": the state of this page only; never saved, never shared.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { emit, listen, resolveDirectory } from '@/platform'
import { settingsStore } from '@/services/settingsStore'
import type { DraftTodo } from '@/types/draftTodo'
import type { Todo } from '@/types/todo'
import type { SyncConflict } from '@/services/syncConflict'
import { DRAGGING_TODO } from '@/events'

export { DRAGGING_TODO }

export type DialogFlag = { value: boolean }

export interface PageStatus {
  dataDir?: string
  dialogs?: DialogFlag[]
  dragging?: Todo | DraftTodo | null
  showMode?: 'default' | 'all'
  tomatoClock?: { running: boolean }
  // `error`: the last run's failure text or conflict; null once a run succeeds.
  sync?: { loading: boolean; error: string | SyncConflict | null }
}

async function shownDataDir(): Promise<string> {
  const stored = await settingsStore.get<string>('dataDir')
  if (stored !== undefined && stored !== null) return stored
  return resolveDirectory('AppConfig')
}

export const useStatusStore = defineStore('status-store', () => {
  const status = ref<PageStatus>({})
  const statusLoading = ref(true)

  function saveStatus(partial: Partial<PageStatus>): void {
    status.value = { ...status.value, ...partial }
  }

  // Open flags of the dialogs, most recent last; Escape closes the last one.
  function putDialog(flag: DialogFlag): void {
    const dialogs = status.value.dialogs ?? (status.value.dialogs = [])
    const index = dialogs.indexOf(flag)
    if (flag.value) {
      if (index === -1) dialogs.push(flag)
    } else if (index !== -1) {
      dialogs.splice(index, 1)
    }
  }

  // Takes the most recent dialog off and closes it; false when none is open.
  function closeLastDialog(): boolean {
    const flag = status.value.dialogs?.pop()
    if (!flag) return false
    flag.value = false
    return true
  }

  async function setDragging(todo: Todo | DraftTodo): Promise<void> {
    await emit(DRAGGING_TODO, { todo })
  }

  async function clearDragging(): Promise<void> {
    await emit(DRAGGING_TODO, {})
  }

  void listen(DRAGGING_TODO, (event) => {
    status.value.dragging = event.payload?.todo ?? null
  })
  // Members set while the load ran (an open dialog, a drag) are kept.
  shownDataDir()
    .then((dataDir) => (status.value = { ...status.value, dataDir }))
    .catch((error) => console.error('reading the data directory failed', error))
    .finally(() => (statusLoading.value = false))

  return { status, statusLoading, saveStatus, putDialog, closeLastDialog, setDragging, clearDragging }
})
