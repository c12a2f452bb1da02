// Which to-dos auto-postpone moves: every overdue one with its whole family.
import type { Todo } from '@/types/todo'

export interface FamilyLookup {
  getTodoById(id: string): Promise<Todo | undefined>
  getTodosByParentId(id: string): Promise<Todo[]>
}

// Each to-do at most once, in the order met; every one is dated `today`.
export async function collectPostponed(overdue: Todo[], lookup: FamilyLookup, today: number): Promise<Todo[]> {
  const moved = new Map<string, Todo>()
  const add = (todo: Todo) => {
    if (!moved.has(todo.id)) moved.set(todo.id, { ...todo, date: today })
  }
  for (const todo of overdue) {
    const headId = todo.parent_id || todo.id
    // A sub-to-do whose parent row is gone moves with its siblings only.
    const head = todo.parent_id ? await lookup.getTodoById(todo.parent_id) : todo
    if (head) add(head)
    else add(todo)
    for (const member of await lookup.getTodosByParentId(headId)) add(member)
  }
  return [...moved.values()]
}
