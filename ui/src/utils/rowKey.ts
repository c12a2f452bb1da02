import type { Todo } from '@/types/todo'

// The key of a list row. A repeat occurrence is one row whether it is virtual
// (listed under its template's id) or stored (under its own row's id): storing it
// on its first change keeps the row, with its input, focus and caret.
export function rowKey(todo: Pick<Todo, 'id' | 'todo_id' | 'repeat' | 'date'>): string {
  return todo.repeat ? `${todo.todo_id || todo.id}@${todo.date}` : todo.id
}
