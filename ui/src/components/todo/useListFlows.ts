// The rules of a list of items with one level of sub-items, for any store that
// holds such a list (the dated to-dos of the main list, the inbox): the shown
// top-level items, numbering after a new order, the completion moves, adding
// items from the keyboard and ending an inline edit.
import { computed, nextTick, shallowRef, watchEffect, type ComponentPublicInstance } from 'vue'
import type { Setting } from '@/utils/settingKeys'
import {
  completionMove,
  nextSortOrder,
  orderTodos,
  renumber,
  uncompletedToTopMove,
  type Orderable,
} from '@/utils/ordering'
import { attachChildren } from '@/utils/family'
import { reportFailure, type EditableItem, type EditableStore } from './editableStore'
import { isGoing, markFresh } from './freshItems'
import { removeItem } from './removeItem'

export interface ListItem extends EditableItem, Orderable {
  children?: ListItem[]
}

export interface ListStore<T extends ListItem> extends EditableStore<T> {
  readonly todos: T[]
  generateId(): string
  // Lists the item at once, before its first wait, then stores it.
  addTodo(item: T): Promise<void>
  updateTodosField(items: T[], field: 'sort_order'): Promise<void>
}

export type ContentInstance = { focusInput: (start?: number, end?: number) => Promise<void> }

export interface ListFlowsOptions<T extends ListItem> {
  store: ListStore<T>
  setting: () => Setting
  // Whether the colour order has a date key (the inbox has no dates).
  withDate: boolean
  // A new empty item with these fields (an id, title, completion and numbers set).
  newItem(fields: Pick<T, 'id' | 'sort_order'> & Partial<T>): T
  // Fields a new sub-item takes from its parent.
  childFields?(parent: T): Partial<T>
  scrollToBottom(): void
  contents: Map<string, ContentInstance>
}

export function useListFlows<T extends ListItem>(options: ListFlowsOptions<T>) {
  const { store, setting, withDate, contents } = options

  // Kept at once on every change of the list, before anything reads it: the
  // families joined and the top-level items, from one pass over the list.
  const topLevel = shallowRef<T[]>([])
  watchEffect(() => (topLevel.value = attachChildren(store.todos)), { flush: 'sync' })
  const shown = computed<T[]>(() => topLevel.value)
  const childrenOf = (id: string) => store.todos.filter((item) => item.parent_id === id)

  async function applyOrder(list: T[]): Promise<void> {
    const changed = renumber(list, setting(), withDate)
    if (changed.length > 0) await store.updateTodosField(changed, 'sort_order')
  }

  async function applyColorOrder(): Promise<void> {
    await applyOrder(orderTodos([...shown.value], setting(), withDate))
  }

  async function focus(item: T): Promise<void> {
    item.editing = true
    await nextTick()
    await contents.get(item.id)?.focusInput()
  }

  // The new row takes the keys at once, while its insert is on the way: a
  // database held by another program answers only after the busy time-out,
  // and what the user types meanwhile is kept (and saved after the insert, or
  // marked unsaved with it).
  async function addNew(item: T): Promise<T> {
    const saving = store.addTodo(item)
    saving.catch(() => {}) // awaited below; its failure is the caller's
    const listed = store.todos.find((entry) => entry.id === item.id) ?? item
    markFresh(listed.id)
    await focus(listed)
    options.scrollToBottom()
    await saving
    return listed
  }

  // An empty last item is taken instead of making another, unless it is on its
  // way out (left untouched, its removal running).
  const takeable = (item: T | undefined): item is T => !!item && item.title === '' && !isGoing(item.id)

  async function addTodo(): Promise<T> {
    const top = shown.value
    const last = top.at(-1)
    if (takeable(last)) {
      await focus(last)
      return last
    }
    const fields = { id: store.generateId(), sort_order: nextSortOrder(top) } as Pick<T, 'id' | 'sort_order'> & Partial<T>
    return addNew(options.newItem(fields))
  }

  async function addChildTodo(parent: T): Promise<void> {
    if (parent.parent_id) return
    parent.fold = false
    const siblings = childrenOf(parent.id)
    const last = siblings.at(-1)
    if (takeable(last)) {
      await focus(last)
      return
    }
    const fields = {
      id: store.generateId(),
      sort_order: nextSortOrder(siblings),
      ...options.childFields?.(parent),
      parent_id: parent.id,
    } as Pick<T, 'id' | 'sort_order'> & Partial<T>
    await addNew(options.newItem(fields))
  }

  async function toggle(item: T): Promise<void> {
    item.editing = false
    await store.updateTodoField(item, 'completed', !item.completed)
    if (item.parent_id) return
    const moved = completionMove(shown.value, item, setting())
    if (moved) await applyOrder(moved)
  }

  async function moveUncompletedToTop(item: { id: string }): Promise<void> {
    const top = shown.value
    const listed = top.find((entry) => entry.id === item.id)
    if (!listed) return
    const moved = uncompletedToTopMove(top, listed, setting())
    if (moved) await applyOrder(moved)
  }

  async function finishEdit(item: T, next: boolean, child: boolean): Promise<void> {
    const siblings = item.parent_id ? childrenOf(item.parent_id) : shown.value
    const isLast = siblings.at(-1)?.id === item.id
    if (isLast && item.title === '' && childrenOf(item.id).length === 0) {
      await removeItem(store, item)
      return
    }
    if (isLast && !item.parent_id) await moveUncompletedToTop(item)
    if (child) {
      if (!item.parent_id) await addChildTodo(item)
      return
    }
    if (next || isLast) {
      const parent = item.parent_id ? store.todos.find((entry) => entry.id === item.parent_id) : undefined
      if (parent) await addChildTodo(parent)
      else await addTodo()
    }
  }

  const guarded =
    <A extends unknown[]>(action: string, run: (...args: A) => Promise<unknown>) =>
    (...args: A) =>
      run(...args).catch(reportFailure(action))

  return {
    shown,
    childrenOf,
    applyOrder,
    applyColorOrder,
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
