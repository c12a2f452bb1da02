// The page's data layer on the real host through pell_sql_bridge: statements,
// placeholders, failure texts, settings, to-dos, the store file and events.
import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { dbService, reloadDatabase } from '@/services/dbService'
import { settingService } from '@/services/settingService'
import { settingsStore } from '@/services/settingsStore'
import { todoService } from '@/services/todoService'
import { useSettingStore } from '@/stores/setting'
import type { Todo } from '@/types/todo'
import { useSqlBridge } from './sqlBridge'
import { HOST_WAIT } from './waiting'

const db = () => dbService.db

function todo(id: string, fields: Partial<Todo> = {}): Todo {
  return { id, title: id, completed: false, date: 20250106, sort_order: 1, content: null, color: null, ...fields }
}

describe('the page on the real SQL service', () => {
  const bridge = useSqlBridge()
  beforeEach(() => bridge.reset())

  it('starts from a migrated, empty database', async () => {
    const [{ n }] = await db().select<{ n: number }>('SELECT count(*) AS n FROM _schema_migrations')
    expect(n).toBe(11)
    for (const table of ['todos', 'todo_repeat_items', 'draft_todos', 'settings']) {
      expect(await db().select(`SELECT * FROM ${table}`)).toEqual([])
    }
  })

  it('runs execute and select, and announces every statement but PRAGMA', async () => {
    const first = await db().execute(
      'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $2, $3, $4, $5)',
      ['t1', '买菜', 0, 20250106, 1],
    )
    expect(first.rowsAffected).toBe(1)
    expect(first.lastInsertId).toBeGreaterThan(0)
    expect(await db().execute('UPDATE todos SET title = $1 WHERE id = $2', ['买菜 🥬', 't1'])).toMatchObject({
      rowsAffected: 1,
    })
    expect(await db().select('SELECT id, title, completed FROM todos')).toEqual([
      { id: 't1', title: '买菜 🥬', completed: 0 },
    ])
    await dbService.flushDb()
    expect(bridge.pageEvents.map((e) => e.event)).toEqual(['db-executed', 'db-executed'])
    const host = (await bridge.hostEvents()).filter((e) => e.event === 'db-executed')
    expect(host).toEqual([
      { window: 'main', event: 'db-executed', payload: null },
      { window: 'main', event: 'db-executed', payload: null },
    ])
  })

  it('binds every number as a 64-bit float', async () => {
    expect(await db().select('SELECT $1 AS n, typeof($1) AS t, $2 AS big, $3 AS none', [5, 2 ** 53 + 1, null])).toEqual([
      { n: 5, t: 'real', big: 2 ** 53, none: null },
    ])
    await todoService.addTodo(todo('n1', { sort_order: 3 }))
    const [row] = await db().select<{ s: string; d: string }>(
      'SELECT typeof(sort_order) AS s, typeof(date) AS d FROM todos WHERE id = $1',
      ['n1'],
    )
    expect(row).toEqual({ s: 'integer', d: 'integer' })
    await db().execute('INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)', ['k', 1500, 0])
    expect(await db().select('SELECT value FROM settings WHERE key = $1', ['k'])).toEqual([{ value: '1500.0' }])
  })

  it.each([
    ['an unknown table', 'SELECT * FROM items', [], 'error returned from database: (code: 1) no such table: items'],
    [
      'a broken CHECK',
      'INSERT INTO todos (id, title, completed, date, sort_order) VALUES ($1, $2, $3, $4, $5)',
      ['c', 'c', 'true', 20250106, 1],
      'error returned from database: (code: 275) CHECK constraint failed',
    ],
    [
      'a named placeholder',
      'SELECT :x',
      [],
      'encountered unexpected or invalid data: unsupported SQL parameter format: :x',
    ],
  ] as const)('rejects %s with the database failure text, announcing nothing', async (_name, query, values, text) => {
    bridge.pageEvents.length = 0
    const failure = await db()
      .execute(query, [...values])
      .then(() => null, (error: unknown) => error)
    expect(typeof failure).toBe('string')
    expect(failure as string).toContain(text)
    expect((failure as string).startsWith(text.slice(0, 20))).toBe(true)
    expect(bridge.pageEvents).toEqual([])
  })

  it('saves settings leaf by leaf and reads them back', async () => {
    const before = Date.now()
    await settingService.saveSetting({
      mode: 'dark',
      mainWindow: { menuIcon: 'simple' },
      countdown: { title: '下班', repeatWeekDays: ['0', '4'] },
      tomatoClock: { initialTime: 1500 },
    })
    await settingService.saveSetting({ countdown: { repeatWeekDays: ['2'] } })
    expect(await settingService.getSetting()).toEqual({
      mode: 'dark',
      mainWindow: { menuIcon: 'simple' },
      countdown: { title: '下班', repeatWeekDays: ['2'] },
      tomatoClock: { initialTime: '1500.0' },
    })
    const rows = await db().select<{ updated_date: number }>('SELECT updated_date FROM settings')
    for (const row of rows) expect(row.updated_date).toBeGreaterThanOrEqual(before)
  })

  it('reaches the setting store of this page through setting-updated', async () => {
    setActivePinia(createPinia())
    const store = useSettingStore()
    await vi.waitFor(() => expect(store.settingLoading).toBe(false), HOST_WAIT)
    await store.saveSetting({ alwaysOnTop: 'true' })
    await vi.waitFor(() => expect(store.setting.alwaysOnTop).toBe('true'), HOST_WAIT)
    expect(bridge.pageEvents.at(-1)?.event).toBe('setting-updated')
  })

  it('adds to-dos and finds them by date and id, flags as booleans', async () => {
    await todoService.addTodo(todo('a', { sort_order: 2, color: 'red' }))
    await todoService.addTodo(todo('b', { sort_order: 1, completed: true }))
    await todoService.addTodo(todo('other-day', { date: 20250107 }))
    const day = await todoService.getTodosByDate(20250106)
    expect(day.map((t) => [t.id, t.completed])).toEqual([
      ['b', true],
      ['a', false],
    ])
    expect(await todoService.getTodoById('a')).toMatchObject({ id: 'a', color: 'red', date: 20250106, sort_order: 2 })
  })

  it('reloads the database from the data directory in settings.json', async () => {
    const dataDir = await settingsStore.get<string>('dataDir')
    expect(dataDir).toMatch(/pell-sql-bridge-.+\/data$/)
    await db().execute('INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)', ['kept', 'yes', 0])
    bridge.pageEvents.length = 0
    await reloadDatabase()
    expect(bridge.pageEvents.map((e) => e.event)).toEqual(['db-reloaded'])
    expect(await db().select('SELECT value FROM settings WHERE key = $1', ['kept'])).toEqual([{ value: 'yes' }])
  })

  it('starts again from nothing after a reset', async () => {
    await todoService.addTodo(todo('gone'))
    await bridge.reset()
    expect(await todoService.countTotalTodos()).toBe(0)
    expect(await bridge.hostEvents()).toEqual([])
  })
})
