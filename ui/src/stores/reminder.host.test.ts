// @vitest-environment node
// The reminder store on the real SQL service with a fake clock: a reminder fires
// once at its minute, moves with its time, and a time moved into the past never
// fires. Runs when the run has a SQL bridge (test-support/README.md).
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setTransport } from '@/platform'
import { toasts } from '@/services/toast'
import { todoService } from '@/services/todoService'
import { dbService } from '@/services/dbService'
import { bridgeTransport } from '../../test-support/sqlBridge'
import { useReminderStore } from './reminder'

const DAY = 20240301
const at = (hh: number, mm: number, ss = 0) => new Date(2024, 2, 1, hh, mm, ss)

async function timed(id: string, time: string): Promise<void> {
  const todo = { id, title: `写周报${id}`, completed: false, date: DAY, sort_order: 1, time }
  await todoService.addTodo(todo)
  await todoService.updateTodoFields(todo, ['time'])
}

const fired = () => toasts.filter((toast) => toast.message.endsWith('时间到啦！')).map((toast) => toast.message)

describe('reminder store on the real SQL service', () => {
  beforeAll(() => {
    vi.stubGlobal('window', { __PELL_WINDOW__: { label: 'main' } })
    setTransport(bridgeTransport())
  })
  beforeEach(async () => {
    for (const table of ['todos', 'todo_repeat_items', 'settings']) await dbService.db.execute(`DELETE FROM ${table}`)
    toasts.splice(0)
    // Only the clock and the intervals are fake: the bridge's requests keep real time-outs.
    vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'], now: at(8, 59, 30) })
    setActivePinia(createPinia())
  })
  afterEach(() => vi.useRealTimers())

  it('fires once between 09:00:00 and 09:00:01 for a to-do made at 08:59:30', async () => {
    await timed('a', '09:00')
    const store = useReminderStore()
    await store.refresh()
    vi.advanceTimersByTime(29_000)
    expect(fired()).toEqual([])
    vi.advanceTimersByTime(1_000)
    expect(fired()).toEqual(['写周报a时间到啦！'])
    vi.advanceTimersByTime(60_000)
    expect(fired()).toHaveLength(1)
  })

  it('follows a time moved later, and drops one moved into the past', async () => {
    await timed('a', '09:30')
    await timed('b', '09:40')
    const store = useReminderStore()
    await store.refresh()
    await dbService.db.execute("UPDATE todos SET time = '10:00' WHERE id = 'a'")
    await dbService.db.execute("UPDATE todos SET time = '08:00' WHERE id = 'b'")
    await store.refresh()
    expect([...store.reminders.keys()]).toEqual(['a'])
    vi.advanceTimersByTime(45 * 60_000)
    expect(fired()).toEqual([])
    vi.advanceTimersByTime(16 * 60_000)
    expect(fired()).toEqual(['写周报a时间到啦！'])
  })

  it('fires for a daily occurrence, not for one deleted on that day', async () => {
    const template = { id: 't', title: '站会', completed: false, date: 20240101, sort_order: 1, time: '09:00', repeat: 'daily' as const }
    await todoService.addTodo(template)
    await todoService.updateTodoFields(template, ['time', 'repeat'])
    const store = useReminderStore()
    await store.refresh()
    expect([...store.reminders.keys()]).toEqual(['t'])
    await dbService.db.execute(
      "INSERT INTO todo_repeat_items (id, todo_id, title, completed, date, sort_order, deleted, time) VALUES ('row', 't', '站会', 0, $1, 1, 1, '09:00')",
      [DAY],
    )
    await store.refresh()
    expect(store.reminders.size).toBe(0)
  })
})
