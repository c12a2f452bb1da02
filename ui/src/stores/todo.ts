// "todo-store": the one place through which a window changes to-dos. Every change
// becomes statements of the two table services and ends with `todos-updated`.
import { defineStore } from 'pinia'
import { ref, toRaw } from 'vue'
import { currentWindowLabel, emit, listen } from '@/platform'
import { todayNumber } from '@/lib/date'
import { afterNextPaint } from '@/lib/paint'
import { serialQueue } from '@/lib/serialQueue'
import { settingService } from '@/services/settingService'
import { isSettingOn } from '@/utils/settingKeys'
import { todoService, type TodoField } from '@/services/todoService'
import { todoRepeatItemService, type TodoRepeatItemField } from '@/services/todoRepeatItemService'
import {
  batchFieldUpdate,
  fieldUpdate,
  fieldsUpdate,
  repeatItemInsert,
  repeatItemsRemoval,
  todoRemoval,
  todosRemoval,
  type Statement,
} from '@/services/todoStatements'
import { writeTogether } from '@/services/transaction'
import type { Todo, TodoRepeatItem } from '@/types/todo'
import { collectPostponed } from '@/utils/postpone'
import { isOccurrence } from '@/utils/repeatRule'
import { createIdGenerator } from '@/utils/todoId'
import { attachChildren, familyIds, withoutFamily } from '@/utils/family'
import { getRepeatTodosByDate } from './todoOccurrences'
import { useUnsavedChanges } from './unsavedChanges'
import { ADD_TODO, TODOS_POSTPONED, TODOS_UPDATED, TODO_REMOVED, type TodosUpdatedPayload } from '@/events'

export { ADD_TODO, TODOS_POSTPONED, TODOS_UPDATED, TODO_REMOVED, type TodosUpdatedPayload }

export type LoadMode = 'default' | 'all'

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

// What goes when a repeating to-do is removed: this occurrence or the whole repeat.
export type RemoveChoice = 'current' | 'all-repeat'

const bySortOrder = (a: Todo, b: Todo) => a.sort_order - b.sort_order

function pick(todo: Todo, fields: readonly TodoField[]): Partial<Todo> {
  return Object.fromEntries(fields.map((field) => [field, todo[field]])) as Partial<Todo>
}

export const useTodoStore = defineStore('todo-store', () => {
  const todos = ref<Todo[]>([])
  const generateId = createIdGenerator()

  // What a failed save left unstored, marked in the list (unsavedChanges.ts).
  const unsaved = useUnsavedChanges<Todo, TodoField>({
    insert: (item) => todoService.addTodo(item),
    write,
    saved: announce,
  })

  async function announce(): Promise<void> {
    // The plain array: serialising a long list through its reactive wrapper costs
    // the list's first drawing several milliseconds.
    const list = toRaw(todos.value)
    await emit(TODOS_UPDATED, { todos: list, label: currentWindowLabel() } satisfies TodosUpdatedPayload)
  }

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

  async function write(item: Todo, field: TodoField, value: unknown): Promise<void> {
    if (isOccurrence(item)) {
      await todoRepeatItemService.updateTodoRepeatItemField(item as unknown as TodoRepeatItem, field as TodoRepeatItemField, value)
    } else {
      await todoService.updateTodoField(item, field, value)
    }
  }

  async function loadTodos(date: number, mode: LoadMode = 'default'): Promise<void> {
    let list: Todo[]
    if (mode === 'all') {
      list = await todoService.getTodosByCompleted(false)
    } else {
      // The repeating to-dos are read first: their occurrences take a second round.
      const [occurrences, plain] = await Promise.all([getRepeatTodosByDate(date), todoService.getTodosByDate(date)])
      list = [...plain, ...occurrences]
    }
    // A to-do not stored stays listed on its day, with what was typed in it.
    unsaved.listedWith(list, (record) => (mode === 'all' ? !record.completed : record.date === date))
    if (mode !== 'all') list.sort(bySortOrder)
    // Families are joined on the plain records: the lists' own joining then finds
    // nothing to change, where it would otherwise write every record once more
    // through the reactive list.
    attachChildren(list)
    todos.value = list
    // The new list goes on screen first; the other windows hear of it a frame later.
    await afterNextPaint()
    await announce()
  }

  async function addTodo(todo: Todo): Promise<void> {
    todos.value.push(todo)
    const listed = todos.value.at(-1) ?? todo
    try {
      await unsaved.saveFirst()
      await todoService.addTodo(listed)
    } catch (error) {
      unsaved.insertFailed(listed)
      throw error
    }
    await announce()
  }


  // Many new to-dos (an import): stored whole or not at all, then listed and
  // announced once, so the list and the other windows take them in one step.
  async function addTodos(list: readonly Todo[]): Promise<void> {
    if (list.length === 0) return
    await unsaved.saveFirst()
    await todoService.addTodos(list)
    todos.value = todos.value.concat(list)
    await announce()
  }

  // Removes each to-do as 删除当前 1 条 does, all in one transaction: a plain one
  // with its sub-to-dos, a repeating one its occurrence of that date with theirs.
  async function removeEach(list: Todo[]): Promise<void> {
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
    await writeTogether(statements)
    const removed = new Set([...plainIds, ...occurrenceIds])
    unsaved.forget(removed)
    todos.value = todos.value.filter((entry) => !removed.has(entry.id))
    await announce()
  }

  // The caller asks which; a to-do that does not repeat goes as 'current'.
  async function removeTodo(t: Todo, choice: RemoveChoice = 'current'): Promise<void> {
    if (choice === 'current' || !isOccurrence(t)) return removeEach([t])
    const templateId = t.todo_id || t.id
    const members = t.parent_id ? [t] : [t, ...(await todoService.getTodosByParentId(templateId))]
    const removed = new Set<string>()
    const statements: Statement[] = []
    for (const member of members) {
      const memberTemplateId = member.todo_id || member.id
      statements.push(todoRemoval(memberTemplateId), repeatItemsRemoval(memberTemplateId))
      removed.add(member.id)
    }
    await writeTogether(statements)
    // Sub-to-dos listed under their occurrence ids leave the list with their parent.
    if (!t.parent_id) {
      for (const child of t.children ?? []) removed.add(child.id)
      for (const entry of todos.value) if (entry.parent_id && removed.has(entry.parent_id)) removed.add(entry.id)
    }
    unsaved.forget(removed)
    todos.value = todos.value.filter((entry) => !removed.has(entry.id))
    await announce()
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
    const occurrences: Todo[] = []
    // The stored ones take their places in one pass over the list: one search of
    // the list for each would grow with the square of a long list.
    await materialising(async () => replaceEntries(items.filter((item) => !item.repeat_virtual)))
    for (const [i, item] of items.entries()) {
      if (item.repeat_virtual) await materializeTodo(item)
      ;(item as unknown as Record<string, unknown>)[field] = wanted[i]
      ;(isOccurrence(item) ? occurrences : plain).push(item)
    }
    todos.value.sort(bySortOrder)
    const rows = (list: Todo[]) => list as unknown as Array<{ id: string } & Record<string, unknown>>
    const statements: Statement[] = []
    if (plain.length > 0) statements.push(batchFieldUpdate('todos', rows(plain), field))
    if (occurrences.length > 0) statements.push(batchFieldUpdate('todo_repeat_items', rows(occurrences), field))
    try {
      await unsaved.saveFirst()
      await writeTogether(statements)
    } catch (error) {
      for (const item of items) unsaved.writeFailed(item, field)
      throw error
    }
    await announce()
  }

  // Answers how many overdue to-dos a switched-on postponing moved (0 when none).
  async function updateTodoPlan(t: Todo): Promise<number> {
    const children = t.children ?? []
    const members = [t, ...children]
    for (const child of children) Object.assign(child, pick(t, PLAN_FIELDS))
    for (const m of members) await materializeTodo(m)
    // A plain to-do that becomes repeating shows its occurrence of its date, stored
    // (uncompleted, as it shows) before the plan is written.
    for (const m of members) {
      if (!m.repeat || m.todo_id) continue
      m.repeat_virtual = true
      await materializeTodo(m)
    }
    const today = todayNumber()
    let postpone = false
    const statements: Statement[] = []
    const repeatSwitchedOff: Array<{ m: Todo; rowId: string }> = []
    for (const m of members) {
      const rowId = m.todo_id || m.id
      const stored = await todoService.getTodoById(rowId)
      if (!m.repeat && stored?.repeat) {
        statements.push(fieldsUpdate({ ...m }, REPEAT_OFF_FIELDS, rowId)!, repeatItemsRemoval(rowId))
        repeatSwitchedOff.push({ m, rowId })
        if (m.postpone_auto === true && m.date < today) postpone = true
      } else if (m.repeat) {
        statements.push(fieldsUpdate({ ...m }, PLAN_FIELDS, rowId)!)
      } else {
        statements.push(fieldsUpdate({ ...m }, ['postpone_auto'], rowId)!)
        if (m.postpone_auto === true && m.date < today) postpone = true
      }
    }
    await writeTogether(statements)
    // The template became a plain to-do again under its own id.
    for (const { m, rowId } of repeatSwitchedOff) {
      const oldId = m.id
      m.id = rowId
      delete m.todo_id
      m.repeat_virtual = false
      replaceEntry(oldId, m)
      // Its sub-to-dos pointed at the occurrence row that is now gone.
      if (m === t) {
        for (const child of children) child.parent_id = t.id
        for (const entry of todos.value) if (entry.parent_id === oldId) entry.parent_id = t.id
      }
    }
    const postponed = postpone ? await autoPostponeTodos() : 0
    await announce()
    return postponed
  }

  // Moves the overdue to-dos that postpone to today; answers how many moved.
  async function autoPostponeTodos(): Promise<number> {
    const setting = await settingService.getSetting()
    const overdue = await todoService.getNeedPostponeTodos(isSettingOn(setting, 'postponeAuto'))
    if (overdue.length === 0) return 0
    const moved = await collectPostponed(overdue, todoService, todayNumber())
    await updateTodosField(moved, 'date')
    await emit(TODOS_POSTPONED)
    return moved.length
  }

  // A to-do moved into the inbox: the page that moved it deleted its rows, so
  // every page that holds this store (the sender's too) only lets go of the
  // entries. A second deletion could hit the rows of the same ids moved back.
  async function forgetMoved(t: Todo): Promise<void> {
    unsaved.forget(familyIds(t, todos.value))
    todos.value = withoutFamily(t, todos.value)
    await announce()
  }

  void listen(TODO_REMOVED, (event) => {
    forgetMoved(event.payload).catch((error) =>
      console.error(`letting go of to-do ${event.payload?.id} moved to the inbox failed`, error),
    )
  })

  return {
    todos,
    generateId,
    isUnsaved: unsaved.isUnsaved,
    loadTodos,
    addTodo,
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
