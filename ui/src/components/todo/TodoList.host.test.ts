// The main list's keyboard flows and completion moves on the real SQL service.
// Runs when the run has a SQL bridge (see test-support/README.md).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { todayNumber } from '@/lib/date'
import { dbService } from '@/services/dbService'
import { settingService } from '@/services/settingService'
import { todoService } from '@/services/todoService'
import { useSettingStore } from '@/stores/setting'
import { useSqlBridge } from '../../../test-support/sqlBridge'
import TodoList from './TodoList.vue'

const TODAY = todayNumber()

async function stored(id: string, sortOrder: number, completed = false): Promise<void> {
  await todoService.addTodo({ id, title: id, completed, date: TODAY, sort_order: sortOrder, content: null, color: null })
}

const rows = () =>
  dbService.db.select<{ id: string; title: string; sort_order: number; parent_id: string | null }>(
    'SELECT id, title, sort_order, parent_id FROM todos ORDER BY sort_order',
  )

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

// Lists of earlier cases are taken down after each: one left running would draw
// its late rows into the next case, whose stores its rows would then open early.
const mounted: VueWrapper[] = []
afterEach(() => mounted.splice(0).forEach((wrapper) => wrapper.unmount()))

async function mountList(): Promise<VueWrapper> {
  const wrapper = mount(TodoList, { attachTo: document.body })
  mounted.push(wrapper)
  // Loaded once every stored top-level to-do shows: a busy machine takes longer.
  const topLevel = (await rows()).filter((row) => !row.parent_id).length
  await vi.waitFor(async () => {
    await flushPromises()
    expect(wrapper.find('#todo-list').exists()).toBe(true)
    expect(wrapper.findAll('[data-testid="todo-row"]')).toHaveLength(topLevel)
  })
  await settle()
  return wrapper
}

// Enter pressed and let go in the input, as a person presses it.
async function pressEnter(input: DOMWrapper<Element>, init: KeyboardEventInit): Promise<void> {
  await input.trigger('keydown', init)
  await input.trigger('keyup', init)
}

const titles = (wrapper: VueWrapper) =>
  wrapper.findAll('[data-testid="todo-row"]').map((row) => {
    const input = row.find('input')
    return input.exists() ? `[${(input.element as HTMLInputElement).value}]` : row.find('[data-testid="todo-title"]').text()
  })

describe('main list on the real SQL service', () => {
  const bridge = useSqlBridge()
  beforeEach(async () => {
    await bridge.reset()
    setActivePinia(createPinia())
    document.body.innerHTML = ''
  })

  it('Enter on the last of three adds a fourth, empty and edited; Enter on it again removes it', async () => {
    for (const [i, id] of ['A', 'B', 'C'].entries()) await stored(id, i + 1)
    const wrapper = await mountList()
    await wrapper.findAll('[data-testid="todo-title"]')[2].trigger('click')
    await settle()
    await pressEnter(wrapper.find('[data-testid=\"todo-title-input\"]'), { key: 'Enter' })
    await settle()
    expect(titles(wrapper)).toEqual(['A', 'B', 'C', '[]'])
    expect((await rows()).map((r) => [r.title, r.sort_order])).toEqual([
      ['A', 1],
      ['B', 2],
      ['C', 3],
      ['', 4],
    ])
    await pressEnter(wrapper.find('[data-testid=\"todo-title-input\"]'), { key: 'Enter' })
    await settle()
    expect(titles(wrapper)).toEqual(['A', 'B', 'C'])
    expect(await rows()).toHaveLength(3)
  })

  it('Tab on the first adds one at the end, numbered past the highest even with gaps', async () => {
    await stored('A', 1)
    await stored('B', 7)
    const wrapper = await mountList()
    await wrapper.findAll('[data-testid="todo-title"]')[0].trigger('click')
    await settle()
    await wrapper.find('[data-testid="todo-title-input"]').trigger('keydown', { key: 'Tab' })
    await settle()
    expect((await rows()).map((r) => [r.title, r.sort_order])).toEqual([
      ['A', 1],
      ['B', 7],
      ['', 8],
    ])
  })

  it('the plus button takes an empty last to-do instead of adding another', async () => {
    const wrapper = await mountList()
    await wrapper.find('[data-testid="add-todo"]').trigger('click')
    await settle()
    await wrapper.find('[data-testid="add-todo"]').trigger('click')
    await settle()
    expect(await rows()).toHaveLength(1)
    expect(titles(wrapper)).toEqual(['[]'])
  })

  it('Shift+Enter on a top-level to-do adds an empty sub-to-do below it', async () => {
    await stored('P', 1)
    const wrapper = await mountList()
    await wrapper.find('[data-testid="todo-title"]').trigger('click')
    await settle()
    await pressEnter(wrapper.find('[data-testid=\"todo-title-input\"]'), { key: 'Enter', shiftKey: true })
    await settle()
    expect((await rows()).map((r) => [r.title, r.parent_id])).toEqual([
      ['P', null],
      ['', 'P'],
    ])
    expect(wrapper.findAll('[data-testid="todo-child-row"]')).toHaveLength(1)
  })

  it('A, B, C(done): completing A gives B, C, A; reopening A gives B, A, C', async () => {
    await stored('A', 1)
    await stored('B', 2)
    await stored('C', 3, true)
    const wrapper = await mountList()
    await wrapper.findAll('[data-testid="todo-checkbox"]')[0].trigger('click')
    await settle()
    expect(titles(wrapper)).toEqual(['B', 'C', 'A'])
    expect((await rows()).map((r) => [r.id, r.sort_order])).toEqual([
      ['B', 1],
      ['C', 2],
      ['A', 3],
    ])
    await wrapper.findAll('[data-testid="todo-checkbox"]')[2].trigger('click')
    await settle()
    expect(titles(wrapper)).toEqual(['B', 'A', 'C'])
  })

  it('ticking off moves nothing when a title click completes', async () => {
    await settingService.saveSetting({ mainWindow: { clickTitleAction: 'complete' } })
    await stored('A', 1)
    await stored('B', 2)
    await useSettingStore().loadSetting()
    const wrapper = await mountList()
    await wrapper.findAll('[data-testid="todo-checkbox"]')[0].trigger('click')
    await settle()
    expect(titles(wrapper)).toEqual(['A', 'B'])
  })
})
