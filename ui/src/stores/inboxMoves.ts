// Moves between the inbox and the dated lists. Rows keep their ids across the two
// tables. The moving page deletes the source rows itself, once, then tells every
// page (`todo-removed`, `draft-todo-removed`) to let go of them: several pages
// hold each list, and each deleting again could remove the rows of an item that
// was moved back under the same ids meanwhile.
import { emit } from '@/platform'
import { draftTodosInsert, draftTodosRemoval, todosInsert, todosRemoval } from '@/services/todoStatements'
import { writeTogether } from '@/services/transaction'
import type { DraftTodo } from '@/types/draftTodo'
import type { Todo } from '@/types/todo'
import { nextSortOrder } from '@/utils/ordering'
import { useDraftTodoStore, DRAFT_TODO_REMOVED } from './draftTodo'
import { TODOS_POSTPONED, TODO_REMOVED } from './todo'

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

// A move is one transaction: the family's rows inserted where it goes and deleted
// where it was, stored whole or not at all. The list it goes to reloads once
// the move is stored; a move that failed leaves both lists as they were.

// A dated to-do dropped into the inbox: it lands after the last top-level item.
export async function moveTodoToInbox(todo: Todo): Promise<void> {
  const store = useDraftTodoStore()
  const topLevel = store.todos.filter((item) => !item.parent_id)
  const head = { ...asDraft(todo), sort_order: nextSortOrder(topLevel) }
  const family = [todo, ...(todo.children ?? [])]
  const moved = [head, ...(todo.children ?? []).map(asDraft)]
  await writeTogether([draftTodosInsert(asRecords(moved)), todosRemoval(family.map((member) => member.id))])
  void store.loadTodos().catch((error) => console.error('reloading the inbox failed', error))
  await emit(TODO_REMOVED, { ...todo, children: todo.children ?? [] })
}

// An inbox item dropped onto a dated list (with the list's next number) or a week
// tab (keeping its number).
export async function moveDraftToDate(item: DraftTodo, date: number, sortOrder?: number): Promise<void> {
  const children = item.children ?? []
  const head = { ...withoutPageFields(item), date, sort_order: sortOrder ?? item.sort_order }
  const moved = [head, ...children.map((child) => ({ ...withoutPageFields(child), date }))]
  const ids = [item, ...children].map((member) => member.id)
  await writeTogether([todosInsert(asRecords(moved)), draftTodosRemoval(ids)])
  await emit(DRAFT_TODO_REMOVED, item)
  await emit(TODOS_POSTPONED)
}

const asRecords = (items: object[]) => items as unknown as ReadonlyArray<Record<string, unknown>>

function withoutPageFields(item: DraftTodo): DraftTodo {
  const { children: _children, editing: _editing, fold: _fold, ...rest } = item
  return rest
}
