// "draft-todo-store": the inbox list of the inbox window's page.
import { defineStore } from 'pinia'
import { currentWindowLabel, emit, listen } from '@/platform'
import { draftTodoService, type DraftTodoField } from '@/services/draftTodoService'
import type { DraftTodo } from '@/types/draftTodo'
import { DRAFT_TODOS_UPDATED, DRAFT_TODO_REMOVED } from '@/events'
import { bySortOrder, useListStore } from './listStore'

export { DRAFT_TODOS_UPDATED, DRAFT_TODO_REMOVED }

export const useDraftTodoStore = defineStore('draft-todo-store', () => {
  const list = useListStore<DraftTodo, DraftTodoField>({
    insert: (item) => draftTodoService.addTodo(item),
    write: (item, field, value) => draftTodoService.updateTodoField(item, field, value),
    announce: (todos) => emit(DRAFT_TODOS_UPDATED, { todos, label: currentWindowLabel() }),
    onMovedAway: (forget) => listen(DRAFT_TODO_REMOVED, (event) => forget(event.payload)),
    movedAwayFailure: (id) => `letting go of inbox item ${id} that was dated failed`,
  })
  const { todos, unsaved, announce } = list

  function replaceEntry(item: DraftTodo): void {
    const index = todos.value.findIndex((entry) => entry.id === item.id)
    if (index !== -1) todos.value[index] = item
  }

  async function loadTodos(): Promise<void> {
    // An item not stored stays listed, with what was typed in it.
    todos.value = unsaved.listedWith(await draftTodoService.getTodos()).sort(bySortOrder)
    await announce()
  }

  async function removeTodo(item: DraftTodo): Promise<void> {
    const family = [item, ...(item.children ?? [])]
    await draftTodoService.removeTodos(family)
    await list.dropEntries(new Set(family.map((member) => member.id)))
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
    await list.writeMany(items, field, () => draftTodoService.updateTodosField(items, field))
  }

  return {
    ...list.shared,
    loadTodos,
    removeTodo,
    updateTodoField,
    updateTodosField,
  }
})

export type DraftTodoStore = ReturnType<typeof useDraftTodoStore>
