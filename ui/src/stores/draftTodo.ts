// "draft-todo-store": the inbox list of the inbox window's page.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { currentWindowLabel, emit, listen } from '@/platform'
import { draftTodoService, type DraftTodoField } from '@/services/draftTodoService'
import type { DraftTodo } from '@/types/draftTodo'
import { createIdGenerator } from '@/utils/todoId'
import { familyIds, withoutFamily } from '@/utils/family'
import { DRAFT_TODOS_UPDATED, DRAFT_TODO_REMOVED } from '@/events'
import { useUnsavedChanges } from './unsavedChanges'

export { DRAFT_TODOS_UPDATED, DRAFT_TODO_REMOVED }

const bySortOrder = (a: DraftTodo, b: DraftTodo) => a.sort_order - b.sort_order

export const useDraftTodoStore = defineStore('draft-todo-store', () => {
  const todos = ref<DraftTodo[]>([])
  const generateId = createIdGenerator()

  async function announce(): Promise<void> {
    await emit(DRAFT_TODOS_UPDATED, { todos: todos.value, label: currentWindowLabel() })
  }

  function replaceEntry(item: DraftTodo): void {
    const index = todos.value.findIndex((entry) => entry.id === item.id)
    if (index !== -1) todos.value[index] = item
  }

  // What a failed save left unstored, marked in the list (unsavedChanges.ts).
  const unsaved = useUnsavedChanges<DraftTodo, DraftTodoField>({
    insert: (item) => draftTodoService.addTodo(item),
    write: (item, field, value) => draftTodoService.updateTodoField(item, field, value),
    saved: announce,
  })

  async function loadTodos(): Promise<void> {
    // An item not stored stays listed, with what was typed in it.
    todos.value = unsaved.listedWith(await draftTodoService.getTodos()).sort(bySortOrder)
    await announce()
  }

  async function addTodo(item: DraftTodo): Promise<void> {
    todos.value.push(item)
    const listed = todos.value.at(-1) ?? item
    try {
      await unsaved.saveFirst()
      await draftTodoService.addTodo(listed)
    } catch (error) {
      unsaved.insertFailed(listed)
      throw error
    }
    await announce()
  }


  async function removeTodo(item: DraftTodo): Promise<void> {
    const family = [item, ...(item.children ?? [])]
    await draftTodoService.removeTodos(family)
    const ids = new Set(family.map((member) => member.id))
    unsaved.forget(ids)
    todos.value = todos.value.filter((entry) => !ids.has(entry.id))
    await announce()
  }

  async function updateTodoField(item: DraftTodo, field: DraftTodoField, value: unknown): Promise<void> {
    replaceEntry(item)
    ;(item as unknown as Record<string, unknown>)[field] = value
    await unsaved.saveField(item, field, value)
    await announce()
  }

  async function updateTodosField(items: DraftTodo[], field: DraftTodoField): Promise<void> {
    if (items.length === 0) return
    items.forEach(replaceEntry)
    todos.value.sort(bySortOrder)
    try {
      await unsaved.saveFirst()
      await draftTodoService.updateTodosField(items, field)
    } catch (error) {
      for (const item of items) unsaved.writeFailed(item, field)
      throw error
    }
    await announce()
  }

  // An inbox item moved onto a day: the page that moved it deleted its rows; this
  // list only lets go of the entries.
  async function forgetMoved(item: DraftTodo): Promise<void> {
    unsaved.forget(familyIds(item, todos.value))
    todos.value = withoutFamily(item, todos.value)
    await announce()
  }

  void listen(DRAFT_TODO_REMOVED, (event) => {
    forgetMoved(event.payload).catch((error) =>
      console.error(`letting go of inbox item ${event.payload?.id} that was dated failed`, error),
    )
  })

  return {
    todos,
    generateId,
    isUnsaved: unsaved.isUnsaved,
    loadTodos,
    addTodo,
    removeTodo,
    updateTodoField,
    updateTodosField,
  }
})

export type DraftTodoStore = ReturnType<typeof useDraftTodoStore>
