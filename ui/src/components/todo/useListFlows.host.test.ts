// The list rules on the inbox store, against the real SQL service: the same
// completion moves, keyboard flows and numbering as the main list, without dates.
// Runs when the run has a SQL bridge (see test-support/README.md).
import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { dbService } from '@/services/dbService'
import { draftTodoService } from '@/services/draftTodoService'
import type { DraftTodo } from '@/types/draftTodo'
import { settingService } from '@/services/settingService'
import { useDraftTodoStore } from '@/stores/draftTodo'
import { useSettingStore } from '@/stores/setting'
import { useSqlBridge } from '../../../test-support/sqlBridge'
import { useListFlows } from './useListFlows'

const rows = async () =>
  (await dbService.db.select<{ id: string; sort_order: number; parent_id: string | null }>(
    'SELECT id, sort_order, parent_id FROM draft_todos ORDER BY sort_order, id',
  )).map((row) => `${row.id}:${row.sort_order}${row.parent_id ? `<${row.parent_id}` : ''}`)

async function inbox(items: Array<[string, boolean?]>) {
  for (const [i, [id, completed]] of items.entries()) {
    await draftTodoService.addTodo({ id, title: id, completed: !!completed, sort_order: i + 1 })
  }
  const store = useDraftTodoStore()
  await store.loadTodos()
  await useSettingStore().loadSetting()
  const flows = useListFlows<DraftTodo>({
    store,
    setting: () => useSettingStore().setting,
    withDate: false,
    newItem: (fields) => ({ title: '', completed: false, editing: true, content: null, color: null, parent_id: null, ...fields }),
    scrollToBottom: () => {},
    contents: new Map(),
  })
  const item = (id: string) => store.todos.find((entry) => entry.id === id)!
  return { store, flows, item }
}

describe('list rules on the inbox store', () => {
  const bridge = useSqlBridge()
  beforeEach(async () => {
    await bridge.reset()
    setActivePinia(createPinia())
  })

  it('the shown items and the families follow changes made in place, additions and a new list', async () => {
    const { store, flows, item } = await inbox([['A'], ['B'], ['C']])
    const shownIds = () => flows.shown.value.map((entry) => entry.id)
    const childIds = (id: string) => (item(id).children ?? []).map((child) => child.id)
    expect(shownIds()).toEqual(['A', 'B', 'C'])
    item('B').parent_id = 'A'
    expect([shownIds(), childIds('A')]).toEqual([['A', 'C'], ['B']])
    item('B').parent_id = null
    item('C').parent_id = 'B'
    expect([shownIds(), childIds('A'), childIds('B')]).toEqual([['A', 'B'], [], ['C']])
    store.todos.push({ id: 'D', title: 'D', completed: false, sort_order: 4, parent_id: 'A', content: null, color: null })
    expect([shownIds(), childIds('A')]).toEqual([['A', 'B'], ['D']])
    store.todos = store.todos.filter((entry) => entry.id !== 'B')
    expect([shownIds(), childIds('A')]).toEqual([['A'], ['D']])
  })

  it('completing A of A, B, C(done) gives B, C, A; reopening A gives B, A, C', async () => {
    const { flows, item } = await inbox([['A'], ['B'], ['C', true]])
    await flows.toggle(item('A'))
    expect(flows.shown.value.map((t) => t.id)).toEqual(['B', 'C', 'A'])
    expect(await rows()).toEqual(['B:1', 'C:2', 'A:3'])
    await flows.toggle(item('A'))
    expect(await rows()).toEqual(['B:1', 'A:2', 'C:3'])
  })

  it('with completion as the title click, ticking off moves nothing', async () => {
    await settingService.saveSetting({ mainWindow: { clickTitleAction: 'complete' } })
    const { flows, item } = await inbox([['A'], ['B']])
    await flows.toggle(item('A'))
    expect(await rows()).toEqual(['A:1', 'B:2'])
  })

  it('Enter on the last adds an empty one; ending that one empty removes it; Shift+Enter adds a sub-item', async () => {
    const { store, flows, item } = await inbox([['A'], ['B']])
    await flows.finishEdit(item('B'), false, false)
    const added = flows.shown.value.at(-1)!
    expect([added.title, added.sort_order, added.editing]).toEqual(['', 3, true])
    await flows.finishEdit(added, false, false)
    expect(store.todos.map((t) => t.id)).toEqual(['A', 'B'])
    await flows.finishEdit(item('A'), false, true)
    const child = store.todos.find((t) => t.parent_id === 'A')!
    expect(item('A').children).toEqual([child])
    expect(await rows()).toEqual([`${child.id}:1<A`, 'A:1', 'B:2'])
  })
})
