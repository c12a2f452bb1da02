// @vitest-environment node
// The reminder store on the real SQL service with a fake clock: a reminder fires
// once at its minute, moves with its time, a time moved into the past never
// fires, and no rebuild (a reload after a pull, an edit, the day turning) loses
// or delays one that came due. Runs when the run has a SQL bridge
// (test-support/README.md).
import { setTimeout as realSleep } from 'node:timers/promises'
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

// Waits in real time (the bridge answers in real time) without moving the fake clock.
async function settled(done: () => boolean, what: string): Promise<void> {
  for (let waited = 0; !done(); waited += 10) {
    if (waited > 10_000) throw new Error(`no ${what} within 10 s`)
    await realSleep(10)
  }
}

// Moves the wall clock as a page busy with a reload sees it: no timer fires meanwhile.
const wallTo = (moment: number) => vi.setSystemTime(moment)
// Runs the page's timers up to `moment`.
const runTo = (moment: number) => vi.advanceTimersByTime(Math.max(0, moment - Date.now()))

describe('reminder store on the real SQL service', () => {
  beforeAll(() => {
    vi.stubGlobal('window', { __PELL_WINDOW__: { label: 'main' } })
    setTransport(bridgeTransport())
  })
  beforeEach(async () => {
    for (const table of ['todos', 'todo_repeat_items', 'settings']) await dbService.db.execute(`DELETE FROM ${table}`)
    toasts.splice(0)
    // Only the clock and the page's timers are fake: the bridge's requests keep real time-outs.
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'], now: at(8, 59, 30) })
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

  // The reload ends `offset` ms from the minute, before any tick after it ran.
  it('shows each of six reminders once within a second when a reload ends around its minute', async () => {
    const offsets = [-500, -200, 0, 200, 500, 800]
    for (const [i] of offsets.entries()) await timed(`r${i}`, `09:0${i + 1}`)
    const store = useReminderStore()
    await store.refresh()
    for (const [i, offset] of offsets.entries()) {
      const minute = at(9, i + 1).getTime()
      runTo(minute - 600)
      wallTo(minute + offset)
      await store.refresh()
      runTo(minute + 1000)
      expect(fired(), `reload at ${offset} ms`).toEqual(offsets.slice(0, i + 1).map((_, j) => `写周报r${j}时间到啦！`))
    }
    expect(store.reminders.size).toBe(0)
    vi.advanceTimersByTime(120_000)
    expect(fired()).toHaveLength(offsets.length)
  })

  it('shows at the end of a rebuild a reminder that came due while it read, however long it took', async () => {
    await timed('a', '09:00')
    const store = useReminderStore()
    await store.refresh()
    runTo(at(8, 59, 59).getTime() + 900)
    const rebuilding = store.refresh()
    wallTo(at(9, 0, 3).getTime())
    await rebuilding
    expect(fired()).toEqual(['写周报a时间到啦！'])
    await store.refresh()
    vi.advanceTimersByTime(5_000)
    expect(fired()).toHaveLength(1)
  })

  it('reads again after a rebuild that a change overtook', async () => {
    const store = useReminderStore()
    await store.refresh()
    // The rebuild's reads are answered, and then held until the change is stored.
    const bridge = bridgeTransport()
    let release: () => void = () => {}
    const held = new Promise<void>((resolve) => (release = resolve))
    let holding = true
    let heldReads = 0
    setTransport(async (identifier, args) => {
      const answer = await bridge(identifier, args)
      if (holding && identifier === 'plugin:sql|select') {
        heldReads++
        await held
      }
      return answer
    })
    const overtaken = store.refresh()
    await settled(() => heldReads > 0, 'read of the list')
    holding = false
    await timed('late', '09:10')
    const asked = store.refresh()
    release()
    await Promise.all([overtaken, asked])
    setTransport(bridge)
    expect([...store.reminders.keys()]).toEqual(['late'])
  })

  it("shows the new day's first reminder within a second of midnight, with nothing due before", async () => {
    vi.setSystemTime(at(23, 59, 50))
    const next = { id: 'n', title: '写周报n', completed: false, date: DAY + 1, sort_order: 1, time: '00:00' }
    await todoService.addTodo(next)
    await todoService.updateTodoFields(next, ['time'])
    const store = useReminderStore()
    await store.refresh()
    expect(store.reminders.size).toBe(0)
    const midnight = new Date(2024, 2, 2).getTime()
    await vi.advanceTimersByTimeAsync(midnight - Date.now() + 400)
    await settled(() => fired().length > 0, 'reminder')
    expect(Date.now()).toBeLessThan(midnight + 1000)
    expect(fired()).toEqual(['写周报n时间到啦！'])
  })
})
