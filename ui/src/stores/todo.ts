// "todo-store": the one place through which a window changes to-dos. Every change
// becomes statements of the two table services and ends with `todos-updated`.
// The occurrences' rows, the plan, postponing and removals are parts of their own.
import { defineStore } from 'pinia'
import { currentWindowLabel, emit, listen } from '@/platform'
import { afterNextPaint } from '@/lib/paint'
import { todoService, type TodoField } from '@/services/todoService'
import { todoRepeatItemService, type TodoRepeatItemField } from '@/services/todoRepeatItemService'
import { batchFieldUpdate, type Statement } from '@/services/todoStatements'
import { writeTogether } from '@/services/transaction'
import type { Todo, TodoRepeatItem } from '@/types/todo'
import { isOccurrence } from '@/utils/repeatRule'
import { attachChildren } from '@/utils/family'
import { getRepeatTodosByDate } from './todoOccurrences'
import { useOccurrenceRows } from './todoOccurrenceRows'
import { updateTodoPlan as writePlan } from './todoPlan'
import { postponeOverdue } from './todoPostpone'
import { removalOfEach, removalOfRepeat, withListedChildren } from './todoRemovals'
import { bySortOrder, useListStore } from './listStore'
import { ADD_TODO, TODOS_POSTPONED, TODOS_UPDATED, TODO_REMOVED, type TodosUpdatedPayload } from '@/events'

export { ADD_TODO, TODOS_POSTPONED, TODOS_UPDATED, TODO_REMOVED, type TodosUpdatedPayload }

export type LoadMode = 'default' | 'all'

// What goes when a repeating to-do is removed: this occurrence or the whole repeat.
export type RemoveChoice = 'current' | 'all-repeat'

async function write(item: Todo, field: TodoField, value: unknown): Promise<void> {
  if (isOccurrence(item)) {
    await todoRepeatItemService.updateTodoRepeatItemField(item as unknown as TodoRepeatItem, field as TodoRepeatItemField, value)
  } else {
    await todoService.updateTodoField(item, field, value)
  }
}

export const useTodoStore = defineStore('todo-store', () => {
  const list = useListStore<Todo, TodoField>({
    insert: (item) => todoService.addTodo(item),
    write,
    announce: (todos) => emit(TODOS_UPDATED, { todos, label: currentWindowLabel() } satisfies TodosUpdatedPayload),
    onMovedAway: (forget) => listen(TODO_REMOVED, (event) => forget(event.payload)),
    movedAwayFailure: (id) => `letting go of to-do ${id} moved to the inbox failed`,
  })
  const { todos, unsaved, announce } = list
  const occurrences = useOccurrenceRows(todos, list.shared.generateId)
  const { materializeTodo } = occurrences

  async function loadTodos(date: number, mode: LoadMode = 'default'): Promise<void> {
    let loaded: Todo[]
    if (mode === 'all') {
      loaded = await todoService.getTodosByCompleted(false)
    } else {
      // The repeating to-dos are read first: their occurrences take a second round.
      const [repeated, plain] = await Promise.all([getRepeatTodosByDate(date), todoService.getTodosByDate(date)])
      loaded = [...plain, ...repeated]
    }
    // A to-do not stored stays listed on its day, with what was typed in it.
    unsaved.listedWith(loaded, (record) => (mode === 'all' ? !record.completed : record.date === date))
    if (mode !== 'all') loaded.sort(bySortOrder)
    // Families are joined on the plain records: the lists' own joining then finds
    // nothing to change, where it would otherwise write every record once more
    // through the reactive list.
    attachChildren(loaded)
    todos.value = loaded
    // The new list goes on screen first; the other windows hear of it a frame later.
    await afterNextPaint()
    await announce()
  }

  // Many new to-dos (an import): stored whole or not at all, then listed and
  // announced once, so the list and the other windows take them in one step.
  async function addTodos(added: readonly Todo[]): Promise<void> {
    if (added.length === 0) return
    await unsaved.saveFirst()
    await todoService.addTodos(added)
    todos.value = todos.value.concat(added)
    await announce()
  }

  // Removes each to-do as 删除当前 1 条 does, all in one transaction.
  async function removeEach(removing: Todo[]): Promise<void> {
    const { statements, removed } = await removalOfEach(removing, materializeTodo)
    await writeTogether(statements)
    await list.dropEntries(removed)
  }

  // The caller asks which; a to-do that does not repeat goes as 'current'.
  async function removeTodo(t: Todo, choice: RemoveChoice = 'current'): Promise<void> {
    if (choice === 'current' || !isOccurrence(t)) return removeEach([t])
    const { statements, removed } = await removalOfRepeat(t)
    await writeTogether(statements)
    await list.dropEntries(withListedChildren(t, removed, todos.value))
  }

  async function updateTodoField(t: Todo, field: TodoField, value: unknown): Promise<void> {
    const items = field === 'date' ? [t, ...(t.children ?? [])] : [t]
    for (const item of items) {
      await materializeTodo(item)
      ;(item as unknown as Record<string, unknown>)[field] = value
      await unsaved.saveField(item, field, value)
    }
    await announce()
  }

  async function updateTodosField(items: Todo[], field: TodoField): Promise<void> {
    if (items.length === 0) return
    // Materialising overlays the stored row (a new one starts uncompleted): each
    // item keeps the value its caller set.
    const wanted = items.map((item) => item[field])
    const plain: Todo[] = []
    const repeated: Todo[] = []
    // The stored ones take their places in one pass over the list: one search of
    // the list for each would grow with the square of a long list.
    await occurrences.materialising(async () => occurrences.replaceEntries(items.filter((item) => !item.repeat_virtual)))
    for (const [i, item] of items.entries()) {
      if (item.repeat_virtual) await materializeTodo(item)
      ;(item as unknown as Record<string, unknown>)[field] = wanted[i]
      ;(isOccurrence(item) ? repeated : plain).push(item)
    }
    todos.value.sort(bySortOrder)
    const rows = (group: Todo[]) => group as unknown as Array<{ id: string } & Record<string, unknown>>
    const statements: Statement[] = []
    if (plain.length > 0) statements.push(batchFieldUpdate('todos', rows(plain), field))
    if (repeated.length > 0) statements.push(batchFieldUpdate('todo_repeat_items', rows(repeated), field))
    await list.writeMany(items, field, () => writeTogether(statements))
  }

  // Moves the overdue to-dos that postpone to today; answers how many moved.
  const autoPostponeTodos = () => postponeOverdue((moved) => updateTodosField(moved, 'date'))

  // Answers how many overdue to-dos a switched-on postponing moved (0 when none).
  async function updateTodoPlan(t: Todo): Promise<number> {
    const postponed = await writePlan(t, { todos, occurrences, postponeOverdue: autoPostponeTodos })
    await announce()
    return postponed
  }

  return {
    ...list.shared,
    loadTodos,
    addTodos,
    removeTodo,
    removeEach,
    updateTodoField,
    updateTodosField,
    updateTodoPlan,
    autoPostponeTodos,
  }
})

export type TodoStore = ReturnType<typeof useTodoStore>
