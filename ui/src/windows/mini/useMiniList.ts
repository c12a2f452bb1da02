// The mini window's list: the main window's list as it last announced it, and
// ticking to-dos off in it.
import { computed, onUnmounted, ref } from 'vue'
import { useDebounceFn } from '@vueuse/core'
import { listen, type UnlistenFn } from '@/platform'
import { reportFailure } from '@/components/todo/editableStore'
import { useSettingStore } from '@/stores/setting'
import { TODOS_UPDATED } from '@/events'
import { isSettingOn } from '@/utils/settingKeys'
import { useTodoStore } from '@/stores/todo'
import type { Todo } from '@/types/todo'
import { numberedCompletionMove } from '@/utils/completionOrder'
import { miniRows } from '@/utils/miniList'

// Only the main window announces the list the mini window mirrors; the other
// windows' announcements hold only what they themselves changed.
export const MIRRORED_WINDOW = 'main'

export function useMiniList() {
  const store = useTodoStore()
  const settings = useSettingStore()
  const list = ref<Todo[]>([])
  const onlyUncompleted = computed(() => isSettingOn(settings.setting, 'miniWindow.onlyUncompleted'))
  const rows = computed(() => miniRows(list.value, onlyUncompleted.value))

  let latest: Todo[] | null = null
  const take = useDebounceFn(() => {
    if (latest) list.value = latest
    latest = null
  }, 200)
  const off: Promise<UnlistenFn> = listen(TODOS_UPDATED, (event) => {
    if (event.payload?.label !== MIRRORED_WINDOW) return
    latest = event.payload.todos ?? []
    void take()
  })
  onUnmounted(() => void off.then((unlisten) => unlisten()))

  async function toggle(todo: Todo): Promise<void> {
    const completed = !todo.completed
    await store.updateTodoField(todo, 'completed', completed)
    const moved = numberedCompletionMove([...list.value], todo, settings.setting)
    if (moved) await store.updateTodosField(moved, 'sort_order')
  }

  return { list, rows, toggle: (todo: Todo) => toggle(todo).catch(reportFailure('保存')) }
}
