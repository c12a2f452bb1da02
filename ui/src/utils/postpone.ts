// Which to-dos auto-postpone moves: every overdue one with its whole family.
import type { Todo } from '@/types/todo'

// Each read takes every id at once: a read per overdue to-do would scan the
// table once for each of them.
export interface FamilyLookup {
  getTodosByIds(ids: string[]): Promise<Todo[]>
  getTodosByParentIds(ids: string[]): Promise<Todo[]>
}

// Each to-do at most once, in the order met; every one is dated `today`.
export async function collectPostponed(overdue: Todo[], lookup: FamilyLookup, today: number): Promise<Todo[]> {
  const parentIds = [...new Set(overdue.flatMap((todo) => (todo.parent_id ? [todo.parent_id] : [])))]
  const headIds = [...new Set(overdue.map((todo) => todo.parent_id || todo.id))]
  const [parents, members] = await Promise.all([lookup.getTodosByIds(parentIds), lookup.getTodosByParentIds(headIds)])
  const parentById = new Map(parents.map((parent) => [parent.id, parent]))
  const membersOf = new Map<string, Todo[]>()
  for (const member of members) {
    const family = membersOf.get(member.parent_id as string)
    if (family) family.push(member)
    else membersOf.set(member.parent_id as string, [member])
  }

  const moved = new Map<string, Todo>()
  const add = (todo: Todo) => {
    if (!moved.has(todo.id)) moved.set(todo.id, { ...todo, date: today })
  }
  for (const todo of overdue) {
    const headId = todo.parent_id || todo.id
    // A sub-to-do whose parent row is gone moves with its siblings only.
    const head = todo.parent_id ? parentById.get(todo.parent_id) : todo
    add(head ?? todo)
    for (const member of membersOf.get(headId) ?? []) add(member)
  }
  return [...moved.values()]
}
