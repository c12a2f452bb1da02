// The overview calendar's state and actions: the displayed month, its loaded
// to-dos, the selection, and what the menus, keys and drags do with them.
import { computed, onUnmounted, ref } from 'vue'
import { useDebounceFn } from '@vueuse/core'
import { currentWindowLabel, listen, type UnlistenFn } from '@/platform'
import { useTodayNumber } from '@/composables/useTodayNumber'
import { copyToClipboard, readClipboardText } from '@/services/clipboard'
import { showConfirm } from '@/services/confirm'
import { DB_RELOADED } from '@/services/dbService'
import { showToast } from '@/services/toast'
import { todoService } from '@/services/todoService'
import { useSettingStore } from '@/stores/setting'
import { useTodoStore } from '@/stores/todo'
import { TODOS_UPDATED } from '@/events'
import { batchMoveToToday, batchRemove, batchSetCompleted } from '@/components/todo/batchOperations'
import { getRepeatTodosByDateRange } from '@/stores/todoOccurrences'
import type { Todo } from '@/types/todo'
import { dayCompletionOrder, dayLists, importCopies, todosOfDays } from '@/utils/calendarTodos'
import { hasSelection, hoverDay, noSelection, pressDay, releaseDay, selectedDays } from '@/utils/daySelection'
import { parseTodosText, toMarkdown, toTextList } from '@/utils/formats'
import { firstOfMonth, monthGrid, referenceOf, shiftMonth, type ReferenceDate } from '@/utils/monthGrid'
import { importRefusal } from '@/utils/importLimit'
import { isOccurrence } from '@/utils/repeatRule'
import { reportFailure } from '@/components/todo/editableStore'
import { removeItem } from '@/components/todo/removeItem'

export function useOverviewCalendar() {
  const store = useTodoStore()
  const settings = useSettingStore()

  // The today mark follows the clock; the displayed month stays.
  const today = useTodayNumber()
  // The month asked for, and the month shown: a month comes on screen together
  // with its loaded lists, so it is never shown empty while they are read, and
  // quick clicks each move on from the month asked for last.
  const wanted = ref<ReferenceDate>(referenceOf(new Date()))
  const reference = ref<ReferenceDate>(wanted.value)
  const grid = computed(() => monthGrid(reference.value.year, reference.value.month))
  const gridDays = computed(() => grid.value.cells.map((cell) => cell.date))
  const loaded = ref<Todo[]>([])
  const lists = computed(() => dayLists(loaded.value))
  const selection = ref(noSelection())
  const dragged = ref<Todo | null>(null)

  const selected = computed(() => new Set(selectedDays(gridDays.value, selection.value)))
  const chosenDays = computed(() =>
    hasSelection(selection.value)
      ? gridDays.value.filter((day) => selected.value.has(day))
      : grid.value.cells.filter((cell) => cell.inMonth).map((cell) => cell.date),
  )
  const chosenTodos = computed(() => todosOfDays(chosenDays.value, lists.value))
  const topLevelCount = (day: number) => lists.value.get(day)?.length ?? 0

  // A later load wins over one that was still running.
  let loads = 0
  async function load(): Promise<void> {
    const mine = ++loads
    const month = wanted.value
    const { cells } = monthGrid(month.year, month.month)
    const first = cells[0].date
    const last = cells[cells.length - 1].date
    const [plain, occurrences] = await Promise.all([
      todoService.getTodosByDateRange(first, last),
      getRepeatTodosByDateRange(first, last),
    ]).catch((error: unknown) => {
      // The month that could not be read is not shown; the next click moves on
      // from the one on screen.
      if (mine === loads) wanted.value = reference.value
      throw error
    })
    if (mine !== loads) return
    if (month !== reference.value) {
      reference.value = month
      selection.value = noSelection()
    }
    loaded.value = [...plain, ...occurrences]
  }
  const reload = () => load().catch(reportFailure('加载'))
  const reloadSoon = useDebounceFn(reload, 200)

  function show(next: ReferenceDate): void {
    wanted.value = next
    void reload()
  }
  const previousMonth = () => show(shiftMonth(wanted.value, -1))
  const nextMonth = () => show(shiftMonth(wanted.value, 1))
  const thisMonth = () => show(referenceOf(new Date()))
  const jumpTo = (year: number, month: number) => show(firstOfMonth(year, month))

  const press = (day: number) => (selection.value = pressDay(selection.value, day))
  const hover = (day: number) => (selection.value = hoverDay(selection.value, day))
  const release = (day: number) => (selection.value = releaseDay(selection.value, day))

  const reloadWhenChanged = async (changed: Promise<number>) => {
    if ((await changed) > 0) await reload()
  }
  const moveToToday = (list = chosenTodos.value) => reloadWhenChanged(batchMoveToToday(list)).catch(reportFailure('保存'))
  const setCompleted = (completed: boolean, list = chosenTodos.value) =>
    reloadWhenChanged(batchSetCompleted(list, completed)).catch(reportFailure('保存'))
  const removeList = (list: Todo[]) => reloadWhenChanged(batchRemove(list)).catch(reportFailure('删除'))

  function removeChosen(): void {
    if (!hasSelection(selection.value)) {
      showToast({ message: '请先选中要删除的日期', type: 'error' })
      return
    }
    void removeList(chosenTodos.value)
  }

  const copyMarkdown = () => copyToClipboard(toMarkdown(chosenTodos.value, true))
  const copyTextList = () => copyToClipboard(toTextList(chosenTodos.value))

  async function importFromClipboard(): Promise<void> {
    if (!hasSelection(selection.value)) {
      showToast({ message: '请先选中要导入的日期', type: 'error' })
      return
    }
    const days = chosenDays.value
    const text = await readClipboardText()
    const parsed = parseTodosText(text, store.generateId, String(days[0]), 1)
    if (parsed.length === 0) return
    const confirmed = await new Promise<boolean>((resolve) =>
      showConfirm({
        title: '导入',
        message: `确定将 ${parsed.length} 条待办导入到选中的 ${days.length} 天中？`,
        type: 'secondary',
        onConfirm: () => resolve(true),
        onCancel: () => resolve(false),
      }),
    )
    if (!confirmed) return
    const copies = importCopies(parsed, days, topLevelCount, store.generateId)
    const refusal = importRefusal(copies.length)
    if (refusal) {
      showToast({ message: refusal, type: 'error' })
      return
    }
    await store.addTodos(copies)
    showToast({ message: `已将 ${parsed.length} 条待办导入！`, type: 'success' })
    await reload()
  }
  const importClipboard = () => importFromClipboard().catch(reportFailure('导入'))

  async function createOn(day: number): Promise<Todo> {
    const todo: Todo = {
      id: store.generateId(),
      title: '',
      completed: false,
      date: day,
      sort_order: topLevelCount(day) + 1,
      content: null,
      color: null,
      parent_id: null,
    }
    await store.addTodo(todo)
    await reload()
    return todo
  }

  async function toggleCompleted(todo: Todo): Promise<void> {
    const completed = !todo.completed
    await store.updateTodoField(todo, 'completed', completed)
    const order = dayCompletionOrder(loaded.value, todo, settings.setting)
    if (order) await store.updateTodosField(order, 'sort_order')
    await reload()
  }

  async function removeOne(todo: Todo): Promise<void> {
    await removeItem(store, todo)
    await reload()
  }

  // Only a top-level to-do that does not repeat moves to another day.
  const canDrag = (todo: Todo) => !todo.parent_id && !isOccurrence(todo)
  function dragStart(todo: Todo): void {
    dragged.value = canDrag(todo) ? todo : null
  }
  const dragEnd = () => (dragged.value = null)
  async function dropOn(day: number): Promise<void> {
    const todo = dragged.value
    dragged.value = null
    if (!todo || todo.date === day) return
    await store.updateTodoField(todo, 'date', day)
    await reload()
  }

  const unlisteners: Array<Promise<UnlistenFn>> = [
    listen(TODOS_UPDATED, (event) => {
      if (event.payload?.label !== currentWindowLabel()) void reloadSoon()
    }),
    listen(DB_RELOADED, () => void reload()),
  ]
  onUnmounted(() => {
    unlisteners.forEach((off) => void off.then((unlisten) => unlisten()))
  })

  const guard =
    <A extends unknown[], R>(action: string, run: (...args: A) => Promise<R>) =>
    (...args: A) =>
      run(...args).catch(reportFailure(action))

  return {
    today,
    reference,
    grid,
    lists,
    selection,
    selected,
    chosenDays,
    chosenTodos,
    dragged,
    reload,
    previousMonth,
    nextMonth,
    thisMonth,
    jumpTo,
    press,
    hover,
    release,
    moveToToday,
    setCompleted,
    removeChosen,
    removeList,
    copyMarkdown,
    copyTextList,
    importClipboard,
    createOn: guard('添加', createOn),
    toggleCompleted: guard('保存', toggleCompleted),
    removeOne: guard('删除', removeOne),
    canDrag,
    dragStart,
    dragEnd,
    dropOn: guard('保存', dropOn),
  }
}

export type OverviewCalendar = ReturnType<typeof useOverviewCalendar>
