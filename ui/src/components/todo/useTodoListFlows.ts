// What the main list does with its to-dos: numbering after a new order, the
// completion moves, adding items from the keyboard and ending an inline edit.
import { computed, nextTick, type ComponentPublicInstance, type Ref } from 'vue'
import { todayNumber, toDateNumber } from '@/lib/date'
import { useCalendarStore } from '@/stores/calendar'
import { useSettingStore } from '@/stores/setting'
import { useStatusStore } from '@/stores/status'
import { useTodoStore } from '@/stores/todo'
import type { Todo } from '@/types/todo'
import {
  completionMove,
  nextSortOrder,
  orderByColor,
  orderTodos,
  renumber,
  uncompletedToTopMove,
} from '@/utils/ordering'
import { reportFailure } from './editableStore'

type ContentInstance = { focusInput: (start?: number, end?: number) => Promise<void> }

export function useTodoListFlows(scrollToBottom: () => void, contents: Map<string, ContentInstance>) {
  const store = useTodoStore()
  const settings = useSettingStore()
  const status = useStatusStore()
  const calendar = useCalendarStore()

  const showMode = computed(() => status.status.showMode ?? 'default')
  const currentDate = computed(() => toDateNumber(calendar.currentDate))

  // Top-level to-dos in store order, each with its sub-to-dos attached. One pass
  // groups the sub-to-dos: a long day's list would otherwise scan itself per row.
  const shown = computed<Todo[]>(() => {
    const top: Todo[] = []
    const childrenById = new Map<string, Todo[]>()
    for (const todo of store.todos) {
      if (!todo.parent_id) {
        top.push(todo)
        continue
      }
      const siblings = childrenById.get(todo.parent_id)
      if (siblings) siblings.push(todo)
      else childrenById.set(todo.parent_id, [todo])
    }
    for (const todo of top) {
      const children = childrenById.get(todo.id) ?? []
      const current = todo.children
      if (current?.length !== children.length || current.some((c, i) => c !== children[i])) {
        todo.children = children
      }
    }
    return top
  })

  const childrenOf = (id: string) => store.todos.filter((todo) => todo.parent_id === id)

  async function applyOrder(list: Todo[]): Promise<void> {
    const changed = renumber(list, settings.setting)
    if (changed.length > 0) await store.updateTodosField(changed, 'sort_order')
  }

  async function applyColorOrder(): Promise<void> {
    await applyOrder(orderTodos([...shown.value], settings.setting))
  }

  async function reload(): Promise<void> {
    await store.loadTodos(currentDate.value, showMode.value)
    if (orderByColor(settings.setting)) await applyColorOrder()
  }

  async function focus(todo: Todo): Promise<void> {
    todo.editing = true
    await nextTick()
    await contents.get(todo.id)?.focusInput()
  }

  function newTodo(fields: Partial<Todo>): Todo {
    return {
      id: store.generateId(),
      title: '',
      completed: false,
      editing: true,
      date: showMode.value === 'all' ? todayNumber() : currentDate.value,
      sort_order: 1,
      content: null,
      color: null,
      parent_id: null,
      ...fields,
    }
  }

  async function addNew(todo: Todo): Promise<Todo> {
    await store.addTodo(todo)
    const listed = store.todos.find((entry) => entry.id === todo.id) ?? todo
    await focus(listed)
    scrollToBottom()
    return listed
  }

  // An empty last to-do is taken instead of making another.
  async function addTodo(): Promise<Todo> {
    const top = shown.value
    const last = top.at(-1)
    if (last && last.title === '') {
      await focus(last)
      return last
    }
    return addNew(newTodo({ sort_order: nextSortOrder(top) }))
  }

  async function addChildTodo(parent: Todo): Promise<void> {
    if (parent.parent_id) return
    parent.fold = false
    const siblings = childrenOf(parent.id)
    const last = siblings.at(-1)
    if (last && last.title === '') {
      await focus(last)
      return
    }
    await addNew(newTodo({ parent_id: parent.id, date: parent.date, sort_order: nextSortOrder(siblings) }))
  }

  async function toggle(todo: Todo): Promise<void> {
    todo.editing = false
    await store.updateTodoField(todo, 'completed', !todo.completed)
    if (todo.parent_id) return
    const moved = completionMove(shown.value, todo, settings.setting)
    if (moved) await applyOrder(moved)
  }

  async function moveUncompletedToTop(todo: Todo): Promise<void> {
    const top = shown.value
    const listed = top.find((entry) => entry.id === todo.id)
    if (!listed) return
    const moved = uncompletedToTopMove(top, listed, settings.setting)
    if (moved) await applyOrder(moved)
  }

  async function finishEdit(todo: Todo, next: boolean, child: boolean): Promise<void> {
    const siblings = todo.parent_id ? childrenOf(todo.parent_id) : shown.value
    const isLast = siblings.at(-1)?.id === todo.id
    if (isLast && todo.title === '' && childrenOf(todo.id).length === 0) {
      await store.removeTodo(todo)
      return
    }
    if (isLast && !todo.parent_id) await moveUncompletedToTop(todo)
    if (child) {
      if (!todo.parent_id) await addChildTodo(todo)
      return
    }
    if (next || isLast) {
      const parent = todo.parent_id ? store.todos.find((entry) => entry.id === todo.parent_id) : undefined
      if (parent) await addChildTodo(parent)
      else await addTodo()
    }
  }

  const guarded =
    <A extends unknown[]>(action: string, run: (...args: A) => Promise<unknown>) =>
    (...args: A) =>
      run(...args).catch(reportFailure(action))

  return {
    store,
    settings,
    status,
    calendar,
    showMode,
    currentDate,
    shown,
    applyOrder,
    applyColorOrder,
    reload,
    addTodo,
    addChildTodo,
    toggle,
    moveUncompletedToTop,
    finishEdit,
    guarded,
  }
}

export function registerInto(contents: Map<string, ContentInstance>) {
  return (id: string, instance: Element | ComponentPublicInstance | null) => {
    if (instance) contents.set(id, instance as unknown as ContentInstance)
    else contents.delete(id)
  }
}

export type ScrollTarget = Ref<HTMLElement | undefined>
