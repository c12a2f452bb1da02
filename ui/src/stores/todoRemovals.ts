// What removing to-dos writes, and which listed entries leave with them.
import { todoService } from '@/services/todoService'
import { fieldUpdate, repeatItemsRemoval, todoRemoval, todosRemoval, type Statement } from '@/services/todoStatements'
import type { Todo } from '@/types/todo'
import { isOccurrence } from '@/utils/repeatRule'

export interface Removal {
  statements: Statement[]
  removed: Set<string>
}

// Each to-do as 删除当前 1 条 removes it: a plain one with its sub-to-dos, a
// repeating one its occurrence of that date with theirs (stored first, so that
// there is a row to mark).
export async function removalOfEach(list: Todo[], materializeTodo: (t: Todo) => Promise<Todo>): Promise<Removal> {
  const plainIds = new Set<string>()
  const occurrenceIds = new Set<string>()
  for (const t of list) {
    const family = [t, ...(t.children ?? [])]
    if (!isOccurrence(t)) {
      for (const member of family) plainIds.add(member.id)
      continue
    }
    for (const member of family) {
      if (member.repeat_virtual) await materializeTodo(member)
      occurrenceIds.add(member.id)
    }
  }
  const statements = [...occurrenceIds].map((id) => fieldUpdate('todo_repeat_items', 'deleted', true, id))
  if (plainIds.size > 0) statements.unshift(todosRemoval([...plainIds]))
  return { statements, removed: new Set([...plainIds, ...occurrenceIds]) }
}

// The whole repeat of the occurrence `t`: its template and every row, with its
// sub-to-dos' (a sub-to-do's own alone).
export async function removalOfRepeat(t: Todo): Promise<Removal> {
  const templateId = t.todo_id || t.id
  const members = t.parent_id ? [t] : [t, ...(await todoService.getTodosByParentId(templateId))]
  const removed = new Set<string>()
  const statements: Statement[] = []
  for (const member of members) {
    const memberTemplateId = member.todo_id || member.id
    statements.push(todoRemoval(memberTemplateId), repeatItemsRemoval(memberTemplateId))
    removed.add(member.id)
  }
  return { statements, removed }
}

// Sub-to-dos listed under their occurrence ids leave the list with their parent.
export function withListedChildren(t: Todo, removed: Set<string>, listed: readonly Todo[]): Set<string> {
  if (t.parent_id) return removed
  for (const child of t.children ?? []) removed.add(child.id)
  for (const entry of listed) if (entry.parent_id && removed.has(entry.parent_id)) removed.add(entry.id)
  return removed
}
