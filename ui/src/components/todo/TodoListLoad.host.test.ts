// Loading the main list on the real SQL service: a long day ends with every row in
// order, a to-do added while its rows are still being drawn is drawn and focused,
// a change of day leaves only that day's rows (a repeating to-do's among them), a
// load that fails leaves the rows it had, and each load reads the week counts
// once, while a completion changed by hand still asks for them. Runs when the run
// has a SQL bridge (test-support/README.md).
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { setTransport } from '@/platform'
import { dateNumberToText, toDateNumber, todayNumber } from '@/lib/date'
import { useCalendarStore } from '@/stores/calendar'
import { todoService } from '@/services/todoService'
import { bridgeTransport, useSqlBridge } from '../../../test-support/sqlBridge'
import { HOST_WAIT } from '../../../test-support/waiting'
import TodoList from './TodoList.vue'

const TODAY = todayNumber()
const COUNT_QUERY = 'SELECT date, COUNT(*)'

const queries: string[] = []
// Makes the next read of a day's plain to-dos fail, as a broken database would.
let failDayRead = false
const countReads = () => queries.filter((query) => query.startsWith(COUNT_QUERY)).length

// Bridge requests sent and not yet answered.
let inFlight = 0

// Until the list is idle: no request in flight and no timer pending. The clock is
// fake, so the debounced reactions (200 ms) run as soon as they are due.
async function settle(): Promise<void> {
  await vi.waitFor(
    async () => {
      await vi.runOnlyPendingTimersAsync()
      await flushPromises()
      expect({ inFlight, timers: vi.getTimerCount() }, 'the list to go idle').toEqual({ inFlight: 0, timers: 0 })
    },
    HOST_WAIT,
  )
}

async function mountList(): Promise<VueWrapper> {
  const wrapper = mount(TodoList, { attachTo: document.body })
  await vi.waitFor(() => expect(wrapper.find('#todo-list').exists()).toBe(true), HOST_WAIT)
  await settle()
  return wrapper
}

const titles = (wrapper: VueWrapper) => wrapper.findAll('[data-testid="todo-title"]').map((title) => title.text())

describe('main list loads on the real SQL service', () => {
  const bridge = useSqlBridge()
  beforeAll(() => {
    const transport = bridgeTransport(bridge.pageEvents)
    setTransport((identifier, args) => {
      if (identifier === 'plugin:sql|select') {
        queries.push(String(args.query))
        if (failDayRead && String(args.query).startsWith('SELECT * FROM todos WHERE date =')) {
          failDayRead = false
          return Promise.reject('database disk image is malformed')
        }
      }
      inFlight++
      return transport(identifier, args).finally(() => inFlight--)
    })
  })
  beforeEach(async () => {
    await bridge.reset()
    setActivePinia(createPinia())
    document.body.innerHTML = ''
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  })
  afterEach(() => {
    vi.useRealTimers()
  })

  it('shows every row of a long day in order', async () => {
    const expected: string[] = []
    for (let i = 1; i <= 80; i++) {
      expected.push(`待办${i}`)
      await todoService.addTodo({ id: `t${i}`, title: `待办${i}`, completed: false, date: TODAY, sort_order: i, content: null, color: null })
    }
    const wrapper = await mountList()
    await vi.waitFor(() => expect(titles(wrapper)).toEqual(expected), HOST_WAIT)
    wrapper.unmount()
  })

  it('a to-do added while a long day is still being drawn is drawn at once and takes the focus', { timeout: 20_000 }, async () => {
    await todoService.addTodos(
      Array.from({ length: 300 }, (_, i) => ({ id: `t${i}`, title: `待办${i}`, completed: false, date: TODAY, sort_order: i + 1, content: null, color: null })),
    )
    const wrapper = mount(TodoList, { attachTo: document.body })
    await vi.waitFor(async () => {
      await flushPromises()
      expect(titles(wrapper).length, 'the first screen of rows').toBeGreaterThan(0)
    }, HOST_WAIT)
    expect(titles(wrapper).length, 'rows still to draw').toBeLessThan(300)
    await wrapper.find('[data-testid="add-todo"]').trigger('click')
    await vi.waitFor(async () => {
      await flushPromises()
      const rows = wrapper.findAll('[data-testid="todo-row"]')
      expect(rows.length).toBe(301)
      expect(rows[300].element.contains(document.activeElement), 'the new row has the focus').toBe(true)
    }, HOST_WAIT)
    await settle()
    wrapper.unmount()
  })

  it('a change of day leaves only the new day’s rows, in order', async () => {
    const other = toDateNumber(new Date(Date.now() - 24 * 60 * 60 * 1000))
    await todoService.addTodo({ id: 'r', title: '每天', completed: false, date: other, sort_order: 3, content: null, color: null })
    await todoService.updateTodoFields({ id: 'r', repeat: 'daily' } as never, ['repeat'])
    for (let i = 1; i <= 40; i++) {
      await todoService.addTodo({ id: `o${i}`, title: `那天${i}`, completed: false, date: other, sort_order: i + 3, content: null, color: null })
    }
    const expected: string[] = []
    for (let i = 1; i <= 60; i++) {
      expected.push(`今天${i}`)
      if (i === 3) expected.push('每天')
      await todoService.addTodo({ id: `t${i}`, title: `今天${i}`, completed: false, date: TODAY, sort_order: i, content: null, color: null })
    }
    const wrapper = await mountList()
    useCalendarStore().setCurrentDate(dateNumberToText(other))
    await settle()
    await vi.waitFor(
      () => expect(titles(wrapper)).toEqual(['每天', ...Array.from({ length: 40 }, (_, i) => `那天${i + 1}`)]),
      HOST_WAIT,
    )
    useCalendarStore().setCurrentDate(dateNumberToText(TODAY))
    await settle()
    await vi.waitFor(() => expect(titles(wrapper)).toEqual(expected), HOST_WAIT)
    wrapper.unmount()
  })

  it('a load that fails leaves every row of the day shown before', async () => {
    const expected = Array.from({ length: 30 }, (_, i) => `今天${i + 1}`)
    for (let i = 1; i <= 30; i++) {
      await todoService.addTodo({ id: `t${i}`, title: `今天${i}`, completed: false, date: TODAY, sort_order: i, content: null, color: null })
    }
    const wrapper = await mountList()
    await vi.waitFor(() => expect(titles(wrapper)).toEqual(expected), HOST_WAIT)
    failDayRead = true
    useCalendarStore().setCurrentDate(dateNumberToText(toDateNumber(new Date(Date.now() - 24 * 60 * 60 * 1000))))
    await settle()
    expect(failDayRead).toBe(false)
    expect(titles(wrapper)).toEqual(expected)
    wrapper.unmount()
  })

  it('reads the week counts once a load, and again after a completion by hand', async () => {
    await todoService.addTodo({ id: 'a', title: 'a', completed: false, date: TODAY, sort_order: 1, content: null, color: null })
    await todoService.addTodo({ id: 'b', title: 'b', completed: true, date: TODAY, sort_order: 2, content: null, color: null })
    queries.length = 0
    const wrapper = await mountList()
    expect(countReads()).toBe(1)
    await wrapper.findAll('[data-testid="todo-checkbox"]')[0].trigger('click')
    await settle()
    expect(countReads()).toBe(2)
    wrapper.unmount()
  })
})
