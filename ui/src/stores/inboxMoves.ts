// Moves between the inbox and the dated lists. Rows keep their ids across the two
// tables. The moving page deletes the source rows itself, once, then tells every
// page (`todo-removed`, `draft-todo-removed`) to let go of them: several pages
// hold each list, and each deleting again could remove the rows of an item that
// was moved back under the same ids meanwhile.
import { emit } from '@/platform'
import { draftTodoService } from '@/services/draftTodoService'
import type { DraftTodo } from '@/types/draftTodo'
import { todoService } from '@/services/todoService'
import type { Todo } from '@/types/todo'
import { nextSortOrder } from '@/utils/ordering'
import { useDraftTodoStore, DRAFT_TODO_REMOVED } from './draftTodo'
import { useTodoStore, TODOS_POSTPONED, TODO_REMOVED } from './todo'

// A dragged record is an inbox item when it carries no date.
export function isDraftItem(item: object | null | undefined): item is DraftTodo {
  return !!item && !('date' in item)
}

function asDraft(todo: Todo): DraftTodo {
  return {
    id: todo.id,
    title: todo.title,
    completed: todo.completed,
    sort_order: todo.sort_order,
    content: todo.content ?? null,
    color: todo.color ?? null,
    parent_id: todo.parent_id ?? null,
  }
}

// Adds a moved family to the list it goes to. When a save fails the move has not
// happened: the family stays stored where it was, so the members not stored here
// leave this list instead of waiting there, marked, to be stored a second time.
async function addMoved<T>(store: { addTodo(item: T): Promise<void>; dropUnstored(items: T[]): void }, family: T[]) {
  try {
    for (const item of family) await store.addTodo(item)
  } catch (error) {
    store.dropUnstored(family)
    throw error
  }
}

// A dated to-do dropped into the inbox: it lands after the last top-level item.
export async function moveTodoToInbox(todo: Todo): Promise<void> {
  const store = useDraftTodoStore()
  const topLevel = store.todos.filter((item) => !item.parent_id)
  const head = { ...asDraft(todo), sort_order: nextSortOrder(topLevel) }
  const children = (todo.children ?? []).map(asDraft)
  await addMoved(store, [head, ...children])
  await todoService.removeTodos([todo, ...(todo.children ?? [])])
  void store.loadTodos().catch((error) => console.error('reloading the inbox failed', error))
  await emit(TODO_REMOVED, { ...todo, children: todo.children ?? [] })
}

// An inbox item dropped onto a dated list (with the list's next number) or a week
// tab (keeping its number).
export async function moveDraftToDate(item: DraftTodo, date: number, sortOrder?: number): Promise<void> {
  const store = useTodoStore()
  const children = item.children ?? []
  const head = { ...withoutPageFields(item), date, sort_order: sortOrder ?? item.sort_order } as Todo
  await addMoved(store, [head, ...children.map((child) => ({ ...withoutPageFields(child), date }) as Todo)])
  await draftTodoService.removeTodos([item, ...children])
  await emit(DRAFT_TODO_REMOVED, item)
  await emit(TODOS_POSTPONED)
}

function withoutPageFields(item: DraftTodo): DraftTodo {
  const { children: _children, editing: _editing, fold: _fold, ...rest } = item
  return rest
}
