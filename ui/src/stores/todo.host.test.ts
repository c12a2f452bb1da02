// @vitest-environment node
// The to-do, inbox and batch operations against the host's real SQL service,
// through the run's SQL bridge (test-support/README.md); without one the file fails.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setTransport } from '@/platform'
import { dateNumberToDate, todayNumber, toDateNumber } from '@/lib/date'
import { confirms } from '@/services/confirm'
import { dbService } from '@/services/dbService'
import { draftTodoService } from '@/services/draftTodoService'
import { settingService } from '@/services/settingService'
import { toasts } from '@/services/toast'
import { todoService } from '@/services/todoService'
import type { Todo } from '@/types/todo'
import { batchMoveToToday, batchRemove, batchSetCompleted } from '@/components/todo/batchOperations'
import { postponeOverdue } from '@/components/todo/postponeNotice'
import { getTodosForExport } from './todoExport'
import { useDraftTodoStore } from './draftTodo'
import { moveDraftToDate, moveTodoToInbox } from './inboxMoves'
import { useTodoStore, type TodoStore } from './todo'
import { removeItem } from '@/components/todo/removeItem'
import { getRepeatTodosByDate, getRepeatTodosByDateRange } from './todoOccurrences'
import { bridgeTransport } from '../../test-support/sqlBridge'

const db = () => dbService.db
const TODAY = todayNumber()
const dayOffset = (days: number) => {
  const d = dateNumberToDate(TODAY)
  d.setDate(d.getDate() + days)
  return toDateNumber(d)
}
const YESTERDAY = dayOffset(-1)
const TOMORROW = dayOffset(1)

function todo(id: string, fields: Partial<Todo> = {}): Todo {
  return { id, title: id, completed: false, date: TODAY, sort_order: 1, content: null, color: null, ...fields }
}

// A stored to-do with the columns that the insert leaves out.
async function stored(id: string, fields: Partial<Todo> = {}): Promise<Todo> {
  const record = todo(id, fields)
  await todoService.addTodo(record)
  const extra = (['repeat', 'repeat_days', 'repeat_start_date', 'repeat_end_date', 'postpone_auto', 'time'] as const).filter(
    (field) => field in fields,
  )
  await todoService.updateTodoFields(record, [...extra])
  return record
}

async function dailyFamily(): Promise<void> {
  await stored('p', { repeat: 'daily', date: YESTERDAY, sort_order: 1, time: '09:30', color: 'red' })
  await stored('c1', { repeat: 'daily', parent_id: 'p', date: YESTERDAY, sort_order: 1 })
  await stored('c2', { repeat: 'daily', parent_id: 'p', date: YESTERDAY, sort_order: 2 })
}

const rows = (table: string) => db().select<Record<string, unknown>>(`SELECT * FROM ${table} ORDER BY id`)

// The shown list: top-level entries with their sub-to-dos attached.
function shown(list: Todo[]): Todo[] {
  return list
    .filter((t) => !t.parent_id)
    .map((t) => Object.assign(t, { children: list.filter((c) => c.parent_id === t.id) }))
}

function answerConfirm(key: string | null): void {
  const entry = confirms[confirms.length - 1]
  if (key === null) entry.onCancel?.()
  else void entry.onConfirm(key, '')
}

describe('to-do store on the real SQL service', () => {
  beforeAll(() => {
    vi.stubGlobal('window', { __PELL_WINDOW__: { label: 'main' } })
    setTransport(bridgeTransport())
  })
  beforeEach(async () => {
    setActivePinia(createPinia())
    for (const table of ['todos', 'todo_repeat_items', 'draft_todos', 'settings']) await db().execute(`DELETE FROM ${table}`)
    toasts.splice(0)
    confirms.splice(0)
  })
  afterEach(() => vi.useRealTimers())

  describe('adding many', () => {
    it('stores them in list order with their parents and lists them once they are stored', async () => {
      const store = useTodoStore()
      const many = Array.from({ length: 3000 }, (_, i) =>
        todo(`n${i}`, { sort_order: i + 1, parent_id: i % 3 === 0 ? null : `n${i - (i % 3)}`, completed: i % 2 === 0 }),
      )
      await store.addTodos(many)
      const stored = await db().select<Record<string, unknown>>('SELECT id, parent_id, sort_order, completed FROM todos ORDER BY rowid')
      expect(stored).toEqual(many.map((t) => ({ id: t.id, parent_id: t.parent_id, sort_order: t.sort_order, completed: t.completed ? 1 : 0 })))
      expect(store.todos.map((t) => t.id)).toEqual(many.map((t) => t.id))
    })

    it('writes none of them when one cannot be stored, and the list stays as it was', async () => {
      const store = useTodoStore()
      await store.addTodo(todo('taken'))
      await expect(store.addTodos([todo('fresh'), todo('taken'), todo('later')])).rejects.toThrow()
      expect((await rows('todos')).map((r) => r.id)).toEqual(['taken'])
      expect(store.todos.map((t) => t.id)).toEqual(['taken'])
    })
  })

  describe('occurrences', () => {
    it('a daily template with no rows shows on every date as a virtual, uncompleted copy', async () => {
      await stored('t', { repeat: 'daily', completed: true })
      for (const date of [TODAY, TOMORROW]) {
        const [occurrence] = await getRepeatTodosByDate(date)
        expect(occurrence).toMatchObject({ id: 't', date, completed: false, repeat_virtual: true })
      }
      expect((await getRepeatTodosByDateRange(TODAY, TOMORROW)).map((o) => o.date)).toEqual([TODAY, TOMORROW])
    })

    it('loadTodos lists plain to-dos and occurrences by sort_order, never the template', async () => {
      await stored('plain', { sort_order: 2 })
      await stored('t', { repeat: 'daily', sort_order: 1 })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      expect(store.todos.map((t) => t.id)).toEqual(['t', 'plain'])
      await store.loadTodos(TODAY, 'all')
      expect(store.todos.map((t) => t.id)).toEqual(['plain'])
    })
  })

  describe('materialising', () => {
    it('completing a virtual occurrence stores the family for that date and ticks that row only', async () => {
      await dailyFamily()
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const [parent] = shown(store.todos)
      await store.updateTodoField(parent, 'completed', true)
      const items = await rows('todo_repeat_items')
      expect(items).toHaveLength(3)
      expect(items.every((r) => r.date === TODAY)).toBe(true)
      const parentRow = items.find((r) => r.todo_id === 'p')!
      expect(parentRow).toMatchObject({ completed: 1, time: '09:30', color: 'red' })
      expect(items.filter((r) => r.todo_id !== 'p').every((r) => r.completed === 0 && r.parent_id === parentRow.id)).toBe(true)
      expect(store.todos.find((t) => t.id === parentRow.id)?.completed).toBe(true)
      expect((await getRepeatTodosByDate(TOMORROW)).every((o) => o.repeat_virtual && !o.completed)).toBe(true)
    })

    it.each([
      ['the parent', (list: Todo[]) => shown(list)[0]],
      ['a sub-to-do', (list: Todo[]) => shown(list)[0].children![1]],
    ])('an occurrence family whose second row cannot be stored, changed through %s, stores none of it', async (_who, pick) => {
      await dailyFamily()
      // The database refuses the first sub-to-do's row.
      await db().execute(
        "CREATE TRIGGER refuse_c1 BEFORE INSERT ON todo_repeat_items WHEN NEW.todo_id = 'c1' BEGIN SELECT RAISE(ABORT, 'refused'); END",
      )
      try {
        const store = useTodoStore()
        await store.loadTodos(TODAY)
        await expect(store.updateTodoField(pick(store.todos), 'completed', true)).rejects.toThrow(/refused/)
        expect(await rows('todo_repeat_items')).toEqual([])
      } finally {
        await db().execute('DROP TRIGGER refuse_c1')
      }
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      await store.updateTodoField(pick(store.todos), 'completed', true)
      const items = await rows('todo_repeat_items')
      const head = items.find((r) => r.todo_id === 'p')!
      expect(items.filter((r) => r.todo_id !== 'p').map((r) => r.parent_id)).toEqual([head.id, head.id])
    })

    it('a batch completion of virtual occurrences stores every new value', async () => {
      await dailyFamily()
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const list = [...store.todos]
      expect(await batchSetCompleted(list, true)).toBe(3)
      const items = await rows('todo_repeat_items')
      expect(items.map((r) => r.completed)).toEqual([1, 1, 1])
      expect(toasts.at(-1)?.message).toBe('已将 3 条待办设为完成！')
      expect(store.todos.every((t) => t.completed)).toBe(true)
    })
  })

  describe('two pages at once', () => {
    // Each page holds a store of its own (the main, overview and mini windows).
    function twoPages() {
      const first = createPinia()
      const second = createPinia()
      return [useTodoStore(first), useTodoStore(second)]
    }

    it.each([
      ['a lone occurrence', false],
      ['an occurrence with two sub-to-dos', true],
    ])('materialising %s side by side leaves one row per to-do, taken by both', async (_, family) => {
      if (family) await dailyFamily()
      else await stored('p', { repeat: 'daily', date: YESTERDAY })
      const pages = twoPages()
      await Promise.all(pages.map((page) => page.loadTodos(TODAY)))
      await Promise.all(
        pages.map((page, i) => page.updateTodoField(shown(page.todos)[0], i === 0 ? 'completed' : 'title', i === 0 ? true : 'B')),
      )
      const items = await rows('todo_repeat_items')
      expect(items).toHaveLength(family ? 3 : 1)
      const parentRow = items.find((r) => r.todo_id === 'p')!
      expect(parentRow).toMatchObject({ completed: 1, title: 'B' })
      for (const page of pages) {
        expect(page.todos.find((t) => t.todo_id === 'p')?.id).toBe(parentRow.id)
        for (const child of page.todos.filter((t) => t.parent_id)) expect(child.parent_id).toBe(parentRow.id)
      }
      const [occurrence] = await getRepeatTodosByDate(TODAY)
      expect(occurrence).toMatchObject({ id: parentRow.id, completed: true, title: 'B' })
    })
  })

  describe('removing', () => {
    it('删除当前 1 条 on a virtual family marks three rows deleted; the next date shows all three', async () => {
      await dailyFamily()
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const removal = removeItem(store, shown(store.todos)[0])
      await vi.waitFor(() => expect(confirms).toHaveLength(1))
      expect(confirms[0]).toMatchObject({ title: '删除待办', message: '确定删除当前还是所有重复的待办？', type: 'destructive' })
      answerConfirm('current')
      await removal
      expect((await rows('todo_repeat_items')).map((r) => r.deleted)).toEqual([1, 1, 1])
      expect(store.todos).toEqual([])
      expect(await getRepeatTodosByDate(TODAY)).toEqual([])
      expect(await getRepeatTodosByDate(TOMORROW)).toHaveLength(3)
    })

    it('cancelling the question changes nothing', async () => {
      await dailyFamily()
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const removal = removeItem(store, shown(store.todos)[0])
      await vi.waitFor(() => expect(confirms).toHaveLength(1))
      answerConfirm(null)
      await removal
      expect(store.todos).toHaveLength(3)
      expect(await rows('todo_repeat_items')).toEqual([])
    })

    it('删除所有重复 on a sub-to-do deletes only its template and rows', async () => {
      await dailyFamily()
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const [parent] = shown(store.todos)
      await store.updateTodoField(parent, 'completed', true)
      const sub = store.todos.find((t) => t.todo_id === 'c1')!
      const removal = removeItem(store, sub)
      await vi.waitFor(() => expect(confirms).toHaveLength(1))
      answerConfirm('all-repeat')
      await removal
      expect((await rows('todos')).map((r) => r.id)).toEqual(['c2', 'p'])
      expect((await rows('todo_repeat_items')).map((r) => r.todo_id).sort()).toEqual(['c2', 'p'])
      expect((await getRepeatTodosByDate(TOMORROW)).map((o) => o.id)).toEqual(['p', 'c2'])
    })

    it('删除所有重复 on the parent deletes the family, its rows and its list entries', async () => {
      await dailyFamily()
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      await store.updateTodoField(shown(store.todos)[0], 'title', 'x')
      const removal = removeItem(store, shown(store.todos)[0])
      await vi.waitFor(() => expect(confirms).toHaveLength(1))
      answerConfirm('all-repeat')
      await removal
      expect(await rows('todos')).toEqual([])
      expect(await rows('todo_repeat_items')).toEqual([])
      expect(store.todos).toEqual([])
    })

    it('a plain to-do goes with its sub-to-dos', async () => {
      await stored('p')
      await stored('c', { parent_id: 'p' })
      await stored('other')
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      await store.removeTodo(shown(store.todos).find((t) => t.id === 'p')!)
      expect((await rows('todos')).map((r) => r.id)).toEqual(['other'])
      expect(store.todos.map((t) => t.id)).toEqual(['other'])
    })
  })

  describe('updating', () => {
    it('a new date moves the sub-to-dos along; a title changes only the to-do', async () => {
      await stored('p')
      await stored('c', { parent_id: 'p' })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const [parent] = shown(store.todos)
      await store.updateTodoField(parent, 'title', '新标题')
      await store.updateTodoField(parent, 'date', TOMORROW)
      expect(await rows('todos')).toMatchObject([
        { id: 'c', title: 'c', date: TOMORROW },
        { id: 'p', title: '新标题', date: TOMORROW },
      ])
    })

    it('updateTodosField gives each of many rows its own value and leaves the others', { timeout: 30_000 }, async () => {
      // More rows than SQLite binds values for in one statement when each row takes three.
      const many = Array.from({ length: 12_000 }, (_, i) => todo(`m${i}`, { sort_order: i }))
      const store = useTodoStore()
      await store.addTodos([...many, todo('other', { sort_order: 7, date: YESTERDAY, completed: true })])
      const changed = many.map((t, i) => ({ ...t, sort_order: 12_000 - i, date: i % 2 === 0 ? TOMORROW : TODAY, completed: i % 3 === 0 }))
      await store.updateTodosField(changed, 'sort_order')
      await store.updateTodosField(changed, 'date')
      await store.updateTodosField(changed, 'completed')
      const stored = await db().select<Record<string, unknown>>('SELECT id, sort_order, date, completed FROM todos ORDER BY rowid')
      expect(stored).toEqual([
        ...changed.map((t) => ({ id: t.id, sort_order: t.sort_order, date: t.date, completed: t.completed ? 1 : 0 })),
        { id: 'other', sort_order: 7, date: YESTERDAY, completed: 1 },
      ])
    })

    it.each([
      ['a text', 'title', '新的 “标题” \'; DROP TABLE todos; --'],
      ['no value', 'content', null],
      ['a flag', 'completed', true],
    ] as const)('updateTodosField stores %s as given, on to-dos and occurrences', async (_name, field, value) => {
      await stored('plain', { content: '旧' })
      await stored('t', { repeat: 'daily' })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      await store.updateTodosField(store.todos.map((entry) => ({ ...entry, [field]: value })), field)
      const expected = value === true ? 1 : value
      expect((await rows('todos')).find((r) => r.id === 'plain')?.[field]).toBe(expected)
      expect((await rows('todo_repeat_items'))[0]?.[field]).toBe(expected)
    })

    it('updateTodosField with no items writes and announces nothing', async () => {
      const store = useTodoStore()
      await store.updateTodosField([], 'completed')
      expect(await rows('todos')).toEqual([])
    })

    it('keeps titles with markup, line breaks, emoji and right-to-left text as typed', async () => {
      const title = '<b>粗</b>\n第二行 😀 שלום ' + '长'.repeat(500)
      const store = useTodoStore()
      await store.addTodo(todo('x', { title }))
      await store.loadTodos(TODAY)
      expect(store.todos[0].title).toBe(title)
    })
  })

  describe('plans', () => {
    it('a weekly plan on a completed plain to-do makes a template and an uncompleted row for its date', async () => {
      await stored('t', { completed: true, color: 'blue', content: '描述', time: '08:15', sort_order: 4 })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const [item] = store.todos
      Object.assign(item, { repeat: 'daily', repeat_days: '', repeat_start_date: null, repeat_end_date: null })
      await store.updateTodoPlan(item)
      expect((await rows('todos'))[0]).toMatchObject({ id: 't', repeat: 'daily' })
      expect(await rows('todo_repeat_items')).toMatchObject([
        { todo_id: 't', date: TODAY, completed: 0, color: 'blue', content: '描述', time: '08:15', sort_order: 4 },
      ])
      await store.loadTodos(TODAY)
      expect(store.todos).toMatchObject([{ todo_id: 't', completed: false, repeat_virtual: false }])
    })

    it('a plan on a plain to-do with sub-to-dos makes the family repeat and stores it for its date', async () => {
      await stored('p', { time: '07:00' })
      await stored('c1', { parent_id: 'p', sort_order: 1 })
      await stored('c2', { parent_id: 'p', sort_order: 2, completed: true })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const [parent] = shown(store.todos)
      Object.assign(parent, { repeat: 'weekly', repeat_days: ',0,1,2,3,4,5,6,', repeat_start_date: null, repeat_end_date: null })
      await store.updateTodoPlan(parent)
      expect((await rows('todos')).map((r) => [r.id, r.repeat, r.repeat_days])).toEqual([
        ['c1', 'weekly', ',0,1,2,3,4,5,6,'],
        ['c2', 'weekly', ',0,1,2,3,4,5,6,'],
        ['p', 'weekly', ',0,1,2,3,4,5,6,'],
      ])
      const items = await rows('todo_repeat_items')
      expect(items).toHaveLength(3)
      const parentRow = items.find((r) => r.todo_id === 'p')!
      expect(items.filter((r) => r.todo_id !== 'p').map((r) => [r.parent_id, r.completed])).toEqual([
        [parentRow.id, 0],
        [parentRow.id, 0],
      ])
      expect(store.todos.map((t) => t.id).sort()).toEqual(items.map((r) => r.id).sort())
    })

    it('switching a family occurrence back to none leaves plain to-dos with its state and time', async () => {
      await dailyFamily()
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const [parent] = shown(store.todos)
      await store.updateTodoField(parent, 'time', '21:00')
      await store.updateTodoField(parent, 'completed', true)
      const [current] = shown(store.todos)
      Object.assign(current, { repeat: null, repeat_days: null, repeat_start_date: null, repeat_end_date: null })
      await store.updateTodoPlan(current)
      expect(await rows('todo_repeat_items')).toEqual([])
      expect(await rows('todos')).toMatchObject([
        { id: 'c1', repeat: null, date: TODAY, parent_id: 'p', completed: 0 },
        { id: 'c2', repeat: null, date: TODAY, parent_id: 'p' },
        { id: 'p', repeat: null, date: TODAY, completed: 1, time: '21:00' },
      ])
      expect(current.id).toBe('p')
      expect(current.children!.map((c) => [c.id, c.parent_id])).toEqual([
        ['c1', 'p'],
        ['c2', 'p'],
      ])
      expect(store.todos.filter((t) => t.parent_id).every((t) => t.parent_id === 'p')).toBe(true)
    })

    it('自动延期 on an overdue plain to-do moves it with its sub-to-dos at once', async () => {
      await stored('p', { date: YESTERDAY })
      await stored('c', { date: YESTERDAY, parent_id: 'p', completed: true })
      const store = useTodoStore()
      await store.loadTodos(YESTERDAY)
      const [item] = shown(store.todos)
      item.postpone_auto = true
      expect(await store.updateTodoPlan(item)).toBe(2)
      expect((await rows('todos')).map((r) => r.date)).toEqual([TODAY, TODAY])
    })
  })

  describe('auto-postpone', () => {
    it('moves an overdue parent with two overdue sub-to-dos and reports 3', async () => {
      await stored('p', { date: YESTERDAY, postpone_auto: true })
      await stored('c1', { date: YESTERDAY, parent_id: 'p', postpone_auto: true })
      await stored('c2', { date: YESTERDAY, parent_id: 'p', postpone_auto: true })
      await postponeOverdue(useTodoStore())
      expect((await rows('todos')).every((r) => r.date === TODAY)).toBe(true)
      expect(toasts.at(-1)).toMatchObject({ message: '已将 3 条待办自动延期！', type: 'info' })
    })

    it.each([
      ['setting off, unset', 'false', null, false],
      ['setting on, unset', 'true', null, true],
      ['setting on, never', 'true', false, false],
      ['setting off, always', 'false', true, true],
    ])('%s', async (_, setting, postpone, moves) => {
      await settingService.saveSetting({ postponeAuto: setting })
      await stored('t', { date: YESTERDAY, ...(postpone === null ? {} : { postpone_auto: postpone }) })
      await postponeOverdue(useTodoStore())
      expect((await rows('todos'))[0].date).toBe(moves ? TODAY : YESTERDAY)
      expect(toasts.length).toBe(moves ? 1 : 0)
    })

    it('leaves an overdue completed to-do unless its family moves', async () => {
      await stored('done', { date: YESTERDAY, completed: true, postpone_auto: true })
      await stored('p', { date: YESTERDAY, postpone_auto: true })
      await stored('c', { date: YESTERDAY, parent_id: 'p', completed: true })
      await useTodoStore().autoPostponeTodos()
      expect((await rows('todos')).map((r) => [r.id, r.date])).toEqual([
        ['c', TODAY],
        ['done', YESTERDAY],
        ['p', TODAY],
      ])
    })
  })

  describe('a change of several statements that fails on the way', () => {
    // Refuses every change of one kind, so that a statement inside the change fails.
    const refuse = (change: string) =>
      db().execute(`CREATE TRIGGER refuse_change BEFORE ${change} BEGIN SELECT RAISE(ABORT, 'refused'); END`)
    afterEach(() => db().execute('DROP TRIGGER IF EXISTS refuse_change'))
    const snapshot = async () => ({ todos: await rows('todos'), items: await rows('todo_repeat_items') })

    // A plain to-do and a daily family, listed in that order, today's occurrences stored.
    async function storedDay(): Promise<TodoStore> {
      await dailyFamily()
      await stored('plain', { sort_order: 1 })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      await store.updateTodoField(shown(store.todos).find((t) => t.repeat)!, 'title', 'x')
      return store
    }
    const occurrenceOf = (store: TodoStore) => shown(store.todos).find((t) => t.repeat)!

    it.each<[string, string, (store: TodoStore) => Promise<unknown>]>([
      [
        '删除所有重复 of a family with stored occurrences',
        'DELETE ON todo_repeat_items',
        async (store) => {
          const removal = removeItem(store, occurrenceOf(store))
          await vi.waitFor(() => expect(confirms).toHaveLength(1))
          answerConfirm('all-repeat')
          await expect(removal).rejects.toContain('refused')
        },
      ],
      [
        'the repeat of a family switched off',
        'DELETE ON todo_repeat_items',
        async (store) => {
          const occurrence = occurrenceOf(store)
          Object.assign(occurrence, { repeat: null, repeat_days: null, repeat_start_date: null, repeat_end_date: null })
          await expect(store.updateTodoPlan(occurrence)).rejects.toContain('refused')
        },
      ],
      [
        '设为完成 of a plain to-do and stored occurrences',
        'UPDATE ON todo_repeat_items',
        async (store) => expect(batchSetCompleted([...store.todos], true)).rejects.toContain('refused'),
      ],
      [
        '批量删除 of a plain to-do and stored occurrences',
        'UPDATE ON todo_repeat_items',
        async (store) => {
          const done = batchRemove([...store.todos])
          answerConfirm('default')
          expect(await done).toBe(0)
          expect(toasts.at(-1)?.message).toMatch(/^删除失败：.*refused/)
        },
      ],
    ])('%s leaves every row as it was', async (_, change, run) => {
      const store = await storedDay()
      const before = await snapshot()
      await refuse(change)
      await run(store)
      expect(await snapshot()).toEqual(before)
    })
  })

  describe('batch operations and export', () => {
    it('reports nothing to do when every item is in the wanted state, and writes nothing', async () => {
      await stored('a', { completed: true })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      expect(await batchSetCompleted(store.todos, true)).toBe(0)
      expect(toasts.at(-1)?.message).toBe('没有需要处理的待办！')
    })

    it('moves to today only uncompleted, non-repeating to-dos of other days', async () => {
      await stored('old', { date: YESTERDAY })
      await stored('done', { date: YESTERDAY, completed: true })
      await stored('t', { repeat: 'daily' })
      const list = [...(await todoService.getTodosByDate(YESTERDAY)), ...(await getRepeatTodosByDate(YESTERDAY))]
      expect(await batchMoveToToday(list)).toBe(1)
      expect((await rows('todos')).find((r) => r.id === 'old')?.date).toBe(TODAY)
      expect(toasts.at(-1)?.message).toBe('已将 1 条待办设为今日！')
    })

    it('removes after confirmation; a repeating one loses only its date', async () => {
      await stored('a')
      await stored('b')
      await stored('t', { repeat: 'daily' })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const done = batchRemove(shown(store.todos))
      expect(confirms[0]).toMatchObject({ title: '批量删除', message: '确定删除当前 3 条待办？' })
      answerConfirm('default')
      // Resolved only once every deletion has been written.
      expect(await done).toBe(3)
      expect(toasts.at(-1)?.message).toBe('已将 3 条待办删除！')
      expect((await rows('todos')).map((r) => r.id)).toEqual(['t'])
      expect(await getRepeatTodosByDate(TODAY)).toHaveLength(0)
      expect(await getRepeatTodosByDate(TOMORROW)).toHaveLength(1)
    })

    it('a cancelled batch removal resolves with nothing removed', async () => {
      await stored('a')
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const done = batchRemove(shown(store.todos))
      answerConfirm(null)
      expect(await done).toBe(0)
      expect(await rows('todos')).toHaveLength(1)
    })

    it('exports plain to-dos and only completed, not deleted occurrences', async () => {
      await stored('plain')
      await stored('t', { repeat: 'daily' })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      await store.updateTodoField(store.todos.find((t) => t.repeat)!, 'completed', true)
      await store.loadTodos(TOMORROW)
      await store.updateTodoField(store.todos[0], 'title', 'open')
      expect((await getTodosForExport(TODAY, TOMORROW)).map((t) => ('todo_id' in t ? `row:${t.date}` : t.id))).toEqual([
        'plain',
        `row:${TODAY}`,
      ])
    })
  })

  describe('inbox', () => {
    it('a dated to-do with two sub-to-dos moves into the inbox under the same ids, after the last item', async () => {
      await draftTodoService.addTodo({ id: 'd', title: 'd', completed: false, sort_order: 5 })
      const drafts = useDraftTodoStore()
      await drafts.loadTodos()
      await stored('p', { time: '10:00' })
      await stored('c1', { parent_id: 'p', sort_order: 1 })
      await stored('c2', { parent_id: 'p', sort_order: 2 })
      const store = useTodoStore()
      await store.loadTodos(TODAY)
      const [parent] = shown(store.todos)
      await moveTodoToInbox(parent)
      expect(await rows('draft_todos')).toMatchObject([
        { id: 'c1', parent_id: 'p', sort_order: 1 },
        { id: 'c2', parent_id: 'p', sort_order: 2 },
        { id: 'd' },
        { id: 'p', sort_order: 6, parent_id: null },
      ])
    })

    it('an inbox item with two sub-items is dated under the same ids', async () => {
      const drafts = useDraftTodoStore()
      for (const item of [
        { id: 'd', title: 'd', completed: false, sort_order: 1 },
        { id: 'e1', title: 'e1', completed: true, sort_order: 1, parent_id: 'd' },
        { id: 'e2', title: 'e2', completed: false, sort_order: 2, parent_id: 'd' },
      ]) {
        await drafts.addTodo(item)
      }
      const item = { ...drafts.todos[0], children: drafts.todos.slice(1) }
      await moveDraftToDate(item, TOMORROW, 7)
      expect(await rows('todos')).toMatchObject([
        { id: 'd', date: TOMORROW, sort_order: 7 },
        { id: 'e1', date: TOMORROW, parent_id: 'd', completed: 1 },
        { id: 'e2', date: TOMORROW, parent_id: 'd' },
      ])
      await drafts.removeTodo(item)
      expect(await rows('draft_todos')).toEqual([])
    })

    // The second member cannot be stored where the family goes: a row of its id
    // is there already. Each way, nothing of the move is stored and nothing goes.
    it.each([
      ['into the inbox', 'draft_todos'],
      ['onto a day', 'todos'],
    ])('a move %s whose second member fails stores none of the family and removes nothing', async (_way, target) => {
      const drafts = useDraftTodoStore()
      const store = useTodoStore()
      if (target === 'draft_todos') {
        await stored('p')
        await stored('c', { parent_id: 'p' })
        await draftTodoService.addTodo({ id: 'c', title: '占位', completed: false, sort_order: 9 })
      } else {
        await draftTodoService.addTodo({ id: 'p', title: 'p', completed: false, sort_order: 1 })
        await draftTodoService.addTodo({ id: 'c', title: 'c', completed: false, sort_order: 1, parent_id: 'p' })
        await stored('c', { title: '占位', date: YESTERDAY })
      }
      await drafts.loadTodos()
      await store.loadTodos(TODAY)
      const state = async () => ({
        todos: await rows('todos'),
        drafts: await rows('draft_todos'),
        listed: [store.todos.map((t) => t.id), drafts.todos.map((t) => t.id)],
      })
      const before = await state()
      const move =
        target === 'draft_todos'
          ? moveTodoToInbox(shown(store.todos)[0])
          : moveDraftToDate({ ...drafts.todos[0], children: drafts.todos.slice(1) }, TODAY, 3)
      await expect(move).rejects.toThrow(/UNIQUE/)
      expect(await state()).toEqual(before)
    })

    it('updates inbox items one by one and in one batch', async () => {
      const drafts = useDraftTodoStore()
      await drafts.addTodo({ id: 'a', title: 'a', completed: false, sort_order: 1 })
      await drafts.addTodo({ id: 'b', title: 'b', completed: false, sort_order: 2 })
      await drafts.updateTodoField(drafts.todos[0], 'completed', true)
      const [a, b] = drafts.todos
      a.sort_order = 2
      b.sort_order = 1
      await drafts.updateTodosField([a, b], 'sort_order')
      expect(drafts.todos.map((t) => t.id)).toEqual(['b', 'a'])
      expect(await rows('draft_todos')).toMatchObject([
        { id: 'a', sort_order: 2, completed: 1 },
        { id: 'b', sort_order: 1 },
      ])
    })
  })
})
