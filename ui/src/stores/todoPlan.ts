// A to-do's plan (its repeat and its postponing) written for it and its
// sub-to-dos in one transaction, the list following what the rows became.
import type { Ref } from 'vue'
import { todayNumber } from '@/lib/date'
import { todoService, type TodoField } from '@/services/todoService'
import { fieldsUpdate, repeatItemsRemoval, type Statement } from '@/services/todoStatements'
import { writeTogether } from '@/services/transaction'
import type { Todo } from '@/types/todo'
import type { OccurrenceRows } from './todoOccurrenceRows'

const PLAN_FIELDS: TodoField[] = ['repeat', 'repeat_days', 'repeat_start_date', 'repeat_end_date', 'postpone_auto']
// What a template keeps when its repeat is switched off: the edited occurrence's state.
const REPEAT_OFF_FIELDS: TodoField[] = [
  'title',
  'date',
  'content',
  'color',
  'completed',
  'sort_order',
  'time',
  ...PLAN_FIELDS,
]

function pick(todo: Todo, fields: readonly TodoField[]): Partial<Todo> {
  return Object.fromEntries(fields.map((field) => [field, todo[field]])) as Partial<Todo>
}

export interface PlanContext {
  todos: Ref<Todo[]>
  occurrences: Pick<OccurrenceRows, 'materializeTodo' | 'replaceEntry'>
  // Moves the overdue to-dos that postpone; answers how many moved.
  postponeOverdue(): Promise<number>
}

// Writes each member's plan; answers whether an overdue member postpones now, and
// the members whose repeat was switched off.
async function writePlans(members: Todo[]): Promise<{ postpone: boolean; switchedOff: Array<{ m: Todo; rowId: string }> }> {
  const today = todayNumber()
  let postpone = false
  const statements: Statement[] = []
  const switchedOff: Array<{ m: Todo; rowId: string }> = []
  for (const m of members) {
    const rowId = m.todo_id || m.id
    const stored = await todoService.getTodoById(rowId)
    if (!m.repeat && stored?.repeat) {
      statements.push(fieldsUpdate({ ...m }, REPEAT_OFF_FIELDS, rowId)!, repeatItemsRemoval(rowId))
      switchedOff.push({ m, rowId })
      if (m.postpone_auto === true && m.date < today) postpone = true
    } else if (m.repeat) {
      statements.push(fieldsUpdate({ ...m }, PLAN_FIELDS, rowId)!)
    } else {
      statements.push(fieldsUpdate({ ...m }, ['postpone_auto'], rowId)!)
      if (m.postpone_auto === true && m.date < today) postpone = true
    }
  }
  await writeTogether(statements)
  return { postpone, switchedOff }
}

// Answers how many overdue to-dos a switched-on postponing moved (0 when none).
export async function updateTodoPlan(t: Todo, context: PlanContext): Promise<number> {
  const { todos, occurrences } = context
  const children = t.children ?? []
  const members = [t, ...children]
  for (const child of children) Object.assign(child, pick(t, PLAN_FIELDS))
  for (const m of members) await occurrences.materializeTodo(m)
  // A plain to-do that becomes repeating shows its occurrence of its date, stored
  // (uncompleted, as it shows) before the plan is written.
  for (const m of members) {
    if (!m.repeat || m.todo_id) continue
    m.repeat_virtual = true
    await occurrences.materializeTodo(m)
  }
  const { postpone, switchedOff } = await writePlans(members)
  // The template became a plain to-do again under its own id.
  for (const { m, rowId } of switchedOff) {
    const oldId = m.id
    m.id = rowId
    delete m.todo_id
    m.repeat_virtual = false
    occurrences.replaceEntry(oldId, m)
    // Its sub-to-dos pointed at the occurrence row that is now gone.
    if (m === t) {
      for (const child of children) child.parent_id = t.id
      for (const entry of todos.value) if (entry.parent_id === oldId) entry.parent_id = t.id
    }
  }
  return postpone ? await context.postponeOverdue() : 0
}
