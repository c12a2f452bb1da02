// @vitest-environment node
// The table services against the host's real SQL service. Runs when a test host
// serving the command router is given:
//   PELL_TEST_IPC_BASE  e.g. http://127.0.0.1:PORT/__ipc__/
//   PELL_TEST_IPC_TOKEN the host's per-run token, sent as X-Pell-Token
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { setIpcBase } from '@/platform'
import { dbService } from './dbService'
import { settingService } from './settingService'
import { isSettingOn, settingValue, settingKeys, type SettingKeyName } from './settingKeys'
import { todoService } from './todoService'
import { todoRepeatItemService } from './todoRepeatItemService'
import type { Todo } from '@/types/todo'

const base = process.env.PELL_TEST_IPC_BASE
const token = process.env.PELL_TEST_IPC_TOKEN ?? ''

const db = () => dbService.db

function todo(id: string, fields: Partial<Todo> = {}): Todo {
  return { id, title: id, completed: false, date: 20250106, sort_order: 1, content: null, color: null, ...fields }
}

// Inserts a row with the repeat columns that addTodo leaves to later updates.
async function addRepeating(id: string, fields: Partial<Todo>): Promise<void> {
  await todoService.addTodo(todo(id, { date: 20250101 }))
  await todoService.updateTodoFields(
    { ...todo(id), ...fields },
    Object.keys(fields) as Array<keyof Todo> as Parameters<typeof todoService.updateTodoFields>[1],
  )
}

describe.skipIf(!base)('services on the real SQL service', () => {
  beforeAll(() => setIpcBase(base!, { 'X-Pell-Token': token }))
  beforeEach(async () => {
    for (const table of ['todos', 'todo_repeat_items', 'settings']) await db().execute(`DELETE FROM ${table}`)
  })
  afterEach(() => vi.useRealTimers())

  describe('settings', () => {
    it('gives every missing value on an empty table', async () => {
      const setting = await settingService.getSetting()
      expect(setting).toEqual({})
      for (const key of Object.keys(settingKeys) as SettingKeyName[]) {
        expect(settingValue(setting, key)).toEqual(settingKeys[key].missing)
      }
      expect(isSettingOn(setting, 'mainWindow.completedToBottom')).toBe(true)
      expect(isSettingOn(setting, 'miniWindow.enable')).toBe(false)
    })

    it('saves {} without writing a row, and a partial object leaf by leaf', async () => {
      await settingService.saveSetting({})
      expect(await db().select('SELECT * FROM settings')).toEqual([])
      await settingService.saveSetting({ mode: 'dark', mainWindow: { menuIcon: 'simple' } })
      await settingService.saveSetting({ mainWindow: { orderByColor: 'true' } })
      expect(await settingService.getSetting()).toEqual({
        mode: 'dark',
        mainWindow: { menuIcon: 'simple', orderByColor: 'true' },
      })
    })

    it('replaces a list whole; an empty list removes it', async () => {
      await settingService.saveSetting({ countdown: { enable: 'true', repeatWeekDays: ['0', '2', '4'] } })
      expect((await settingService.getSetting()).countdown?.repeatWeekDays).toEqual(['0', '2', '4'])
      await settingService.saveSetting({ countdown: { repeatWeekDays: ['1'] } })
      expect((await settingService.getSetting()).countdown?.repeatWeekDays).toEqual(['1'])
      await settingService.saveSetting({ countdown: { repeatWeekDays: [] } })
      const setting = await settingService.getSetting()
      expect(setting.countdown).toEqual({ enable: 'true' })
    })

    it('reads rows 0 and 2 of a list with a hole at 1', async () => {
      for (const [key, value] of [
        ['countdown.repeatMonthDays.0', '1'],
        ['countdown.repeatMonthDays.2', '3'],
      ]) {
        await db().execute('INSERT INTO settings (key, value, updated_date) VALUES ($1, $2, $3)', [key, value, 0])
      }
      const days = (await settingService.getSetting()).countdown!.repeatMonthDays!
      expect(days.length).toBe(3)
      expect(1 in days).toBe(false)
    })

    it('stores a number as the text of a real number and the time of each write', async () => {
      const before = Date.now()
      await settingService.saveSetting({ tomatoClock: { initialTime: 1500 } })
      const [row] = await db().select<{ value: string; updated_date: number }>('SELECT * FROM settings')
      expect(Number(row.value)).toBe(1500)
      expect(row.updated_date).toBeGreaterThanOrEqual(before)
    })

    it('keeps the later of two writes of one key', async () => {
      await Promise.all([settingService.saveSetting({ mode: 'dark' }), settingService.saveSetting({ mode: 'light' })])
      expect(['dark', 'light']).toContain((await settingService.getSetting()).mode)
      await settingService.saveSetting({ mode: 'dark' })
      expect((await settingService.getSetting()).mode).toBe('dark')
    })
  })

  describe('to-dos', () => {
    it('reads flags back and writes an absent postpone_auto as NULL again', async () => {
      await todoService.addTodo(todo('a'))
      const read = (await todoService.getTodoById('a'))!
      expect(read.completed).toBe(false)
      expect('postpone_auto' in read).toBe(false)
      await todoService.updateTodoFields({ ...read, title: 'b' }, ['title', 'postpone_auto', 'completed'])
      const [raw] = await db().select<{ postpone_auto: unknown; title: string }>('SELECT * FROM todos')
      expect(raw).toMatchObject({ postpone_auto: null, title: 'b' })
      await todoService.updateTodoField(read, 'postpone_auto', true)
      expect((await todoService.getTodoById('a'))!.postpone_auto).toBe(true)
      expect(await todoService.getTodoById('missing')).toBeUndefined()
    })

    it('updates many rows in one CASE statement and removes a list', async () => {
      for (const id of ['a', 'b', 'c']) await todoService.addTodo(todo(id))
      await todoService.updateTodosField(
        [todo('a', { sort_order: 3 }), todo('b', { sort_order: 1 }), todo('c', { sort_order: 2 })],
        'sort_order',
      )
      expect((await todoService.getTodosByDate(20250106)).map((t) => t.id)).toEqual(['b', 'c', 'a'])
      await todoService.removeTodos([todo('a'), todo('c')])
      expect((await todoService.getTodosByDate(20250106)).map((t) => t.id)).toEqual(['b'])
    })

    it('answers every non-repeating row without bounds, ordered by sort_order', async () => {
      await todoService.addTodo(todo('late', { date: 20300101, sort_order: 1 }))
      await todoService.addTodo(todo('early', { date: 20000101, sort_order: 2 }))
      await addRepeating('rep', { repeat: 'daily' })
      expect((await todoService.getTodosByDateRange()).map((t) => t.id)).toEqual(['late', 'early'])
      expect((await todoService.getTodosByDateRange(20100101)).map((t) => t.id)).toEqual(['late'])
      expect((await todoService.getTodosByDateRange(undefined, 20100101)).map((t) => t.id)).toEqual(['early'])
      expect((await todoService.getRepeatedTodosByDateRange()).map((t) => t.id)).toEqual(['rep'])
    })

    it.each([
      ['weekly ,0, on a Monday', { repeat: 'weekly', repeat_days: ',0,' }, 20250106, true],
      ['weekly ,0, on a Sunday', { repeat: 'weekly', repeat_days: ',0,' }, 20250105, false],
      ['weekly ,0, on another Monday', { repeat: 'weekly', repeat_days: ',0,' }, 20251229, true],
      ['monthly ,10, on the 11th', { repeat: 'monthly', repeat_days: ',10,' }, 20250211, true],
      ['monthly ,10, on the 10th', { repeat: 'monthly', repeat_days: ',10,' }, 20250210, false],
      ['monthly ,10, on the 1st', { repeat: 'monthly', repeat_days: ',10,' }, 20250201, false],
      ['daily ending that day', { repeat: 'daily', repeat_end_date: 20250106 }, 20250106, true],
      ['daily ending the day before', { repeat: 'daily', repeat_end_date: 20250105 }, 20250106, false],
      ['daily starting the next day', { repeat: 'daily', repeat_start_date: 20250107 }, 20250106, false],
    ] as const)('%s', async (_name, fields, date, occurs) => {
      await addRepeating('r', fields as Partial<Todo>)
      expect((await todoService.getRepeatedTodosByDate(date)).map((t) => t.id)).toEqual(occurs ? ['r'] : [])
    })

    it('counts today with an end date of today and without a start date of tomorrow', async () => {
      vi.useFakeTimers({ toFake: ['Date'] })
      vi.setSystemTime(new Date(2025, 0, 6, 12))
      await todoService.addTodo(todo('plain', { date: 20250106, completed: true }))
      await addRepeating('ends', { repeat: 'daily', repeat_end_date: 20250106 })
      await addRepeating('starts', { repeat: 'daily', repeat_start_date: 20250107 })
      expect(await todoService.countTodayTodos()).toBe(2)
      await todoRepeatItemService.addTodoRepeatItem({
        id: 'occ',
        todo_id: 'ends',
        title: 'ends',
        completed: false,
        date: 20250106,
        sort_order: 1,
        deleted: 0,
      })
      await todoRepeatItemService.updateTodoRepeatItemField({ id: 'occ' } as never, 'deleted', 1)
      expect(await todoService.countTodayTodos()).toBe(1)
      expect(await todoService.countTotalTodos()).toBe(3)
    })

    it('counts the week: completed days give 0, deleted and completed occurrences are left out', async () => {
      await todoService.addTodo(todo('done', { date: 20250106, completed: true }))
      await todoService.addTodo(todo('open1', { date: 20250107 }))
      await todoService.addTodo(todo('open2', { date: 20250107, sort_order: 2 }))
      await addRepeating('wk', { repeat: 'weekly', repeat_days: ',2,3,' })
      const occurrence = (id: string, date: number) => ({
        id,
        todo_id: 'wk',
        title: 'wk',
        completed: false,
        date,
        sort_order: 1,
        deleted: 0,
      })
      await todoRepeatItemService.addTodoRepeatItem(occurrence('w', 20250108))
      await todoRepeatItemService.updateTodoRepeatItemsField([{ ...occurrence('w', 20250108), deleted: 1 }], 'deleted')
      await todoRepeatItemService.addTodoRepeatItem({ ...occurrence('t', 20250109), completed: true })
      const counts = await todoService.countUncompletedTodosByDateRange(20250106, 20250112)
      const byDate = Object.fromEntries(counts.map((row) => [row.date, row.count]))
      expect(byDate).toEqual({
        20250106: 0,
        20250107: 2,
        20250108: 0,
        20250109: 0,
        20250110: 0,
        20250111: 0,
        20250112: 0,
      })
      expect(counts[0].date).toBe(20250107) // grouped rows first
      expect((await todoRepeatItemService.getTodoRepeatItemByDateRange()).map((i) => i.id).sort()).toEqual(['t', 'w'])
      expect((await todoRepeatItemService.getTodoRepeatItemByTodoIdAndDate('wk', 20250109))!.completed).toBe(true)
    })
  })
})
