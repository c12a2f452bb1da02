// The to-do store's occurrences of repeating to-dos: a virtual occurrence (what a
// repeat shows on a day without a stored row) gets its row before it changes, a
// family whole, and the listed entries follow in the same step.
import type { Ref } from 'vue'
import { serialQueue } from '@/lib/serialQueue'
import { todoService } from '@/services/todoService'
import { todoRepeatItemService } from '@/services/todoRepeatItemService'
import { repeatItemInsert } from '@/services/todoStatements'
import { writeTogether } from '@/services/transaction'
import type { Todo, TodoRepeatItem } from '@/types/todo'

export function useOccurrenceRows(todos: Ref<Todo[]>, generateId: () => string) {
  // Puts the record in place of the entry that had the old id. The caller's own
  // record also replaces an entry already stored under its new id by a family
  // member's materialising, so the list holds the record its caller changes.
  function replaceEntry(oldId: string, record: Todo, callersRecord = false): void {
    let index = todos.value.findIndex((entry) => entry.id === oldId)
    if (index === -1 && callersRecord) index = todos.value.findIndex((entry) => entry.id === record.id)
    if (index !== -1) todos.value[index] = record
  }

  // Puts each record in place of the listed entry with its id.
  function replaceEntries(records: Todo[]): void {
    if (records.length === 0) return
    const byId = new Map(records.map((record) => [record.id, record]))
    const list = todos.value
    for (let i = 0; i < list.length; i++) {
      const record = byId.get(list[i].id)
      if (record) list[i] = record
    }
  }

  // A new, uncompleted row of the occurrence of `o` on `date`; `o.id` is its
  // template's id.
  function newRepeatItem(o: Todo, date: number): TodoRepeatItem {
    return {
      id: generateId(),
      todo_id: o.id,
      title: o.title,
      content: o.content,
      color: o.color,
      date,
      sort_order: o.sort_order,
      time: o.time,
      parent_id: o.parent_id,
      completed: false,
    } as TodoRepeatItem
  }

  // The stored rows of a family's occurrences on `date`, in the order of
  // `members` (templates, the head first). The missing ones are made in one
  // transaction, each sub-to-do's row naming the head's row as its parent, so a
  // family is never stored half. Rows that another window stored meanwhile are
  // taken instead of making second ones.
  async function familyRows(members: Todo[], date: number): Promise<TodoRepeatItem[]> {
    const find = (m: Todo) => todoRepeatItemService.getTodoRepeatItemByTodoIdAndDate(m.id, date)
    const found: Array<TodoRepeatItem | undefined> = []
    for (const m of members) found.push(await find(m))
    const head = members[0].id
    const statements = members.flatMap((m, i) =>
      found[i] ? [] : [repeatItemInsert(newRepeatItem(m, date) as unknown as Record<string, unknown>, i === 0 ? undefined : head)],
    )
    await writeTogether(statements)
    const rows: TodoRepeatItem[] = []
    for (const [i, m] of members.entries()) {
      const row = found[i] ?? (await find(m))
      if (!row) throw new Error(`the occurrence of ${m.id} on ${date} was neither stored nor found`)
      rows.push(row)
    }
    return rows
  }

  // The occurrence takes its stored row, and the list follows in the same step:
  // the entry listed under the template's id becomes it, and the sub-to-dos listed
  // under that id name it as their parent. A redraw between two of these would
  // show the family apart and drop the rows, with the input being typed in.
  function takeRow(o: Todo, row: TodoRepeatItem, callersRecord: boolean): void {
    const templateId = o.id
    Object.assign(o, row, { repeat_virtual: false })
    replaceEntry(templateId, o, callersRecord)
    for (const entry of todos.value) if (entry.parent_id === templateId) entry.parent_id = o.id
  }

  // Stores the occurrences of `members` (the head first) on `date`; `callers[i]`
  // tells whether the i-th is the record its caller changes.
  async function storeFamily(members: Todo[], date: number, callers: boolean[]): Promise<void> {
    const rows = await familyRows(members, date)
    const [head, ...rest] = members
    takeRow(head, rows[0], callers[0])
    for (const [i, member] of rest.entries()) {
      member.parent_id = head.id
      member.date = date
      takeRow(member, rows[i + 1], callers[i + 1])
    }
  }

  // Stores a virtual occurrence before it changes; a family is materialised whole.
  // One at a time: quick successive edits of one virtual occurrence (typing its
  // title) would otherwise each insert a row for the same date.
  const materialising = serialQueue()
  const materializeTodo = (t: Todo): Promise<Todo> => materialising(() => materializeNow(t))

  async function materializeNow(t: Todo): Promise<Todo> {
    if (!t.repeat_virtual) {
      replaceEntry(t.id, t)
      return t
    }
    if (t.parent_id) {
      const parent = await todoService.getTodoById(t.parent_id)
      const siblings = await todoService.getTodosByParentId(t.parent_id)
      // A sub-to-do whose parent row is gone is stored on its own.
      if (!parent) await storeFamily([t], t.date, [true])
      else {
        const own = siblings.map((sibling) => sibling.id === t.id)
        await storeFamily([parent, ...siblings.map((sibling, i) => (own[i] ? t : sibling))], t.date, [false, ...own])
      }
      return t
    }
    const children = await todoService.getTodosByParentId(t.id)
    await storeFamily([t, ...children], t.date, [true, ...children.map(() => false)])
    return t
  }

  return { replaceEntry, replaceEntries, materialising, materializeTodo }
}

export type OccurrenceRows = ReturnType<typeof useOccurrenceRows>
