// The to-do and inbox stores after a failed save, over a transport whose answers
// are canned here (the statements run against the real SQL service in
// todo.host.test.ts): the list keeps what was not stored, marked, and the next
// save writes it.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { TODO_REMOVED } from '@/events'
import { dispatchEvent } from '@/platform/event'
import { FIRST_RETRY_MS, noteSaved, retrySaves, saveNotice, unsavedCount } from '@/services/saveNotice'
import type { DraftTodo } from '@/types/draftTodo'
import type { Todo } from '@/types/todo'
import { useDraftTodoStore } from './draftTodo'
import { moveDraftToDate, moveTodoToInbox } from './inboxMoves'
import { useTodoStore } from './todo'

const FULL = 'error returned from database: (code: 13) database or disk is full'

let executed: string[]
let failing: (query: string) => string | null

beforeEach(() => {
  setActivePinia(createPinia())
  noteSaved()
  executed = []
  failing = () => null
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const identifier = decodeURIComponent(url.split('/__ipc__/')[1])
    const args = JSON.parse(String(init.body))
    if (identifier === 'plugin:sql|select') return new Response('[]', { status: 200 })
    if (identifier !== 'plugin:sql|execute') return new Response('null', { status: 200 })
    executed.push(`${args.query.split(' ')[0]} ${JSON.stringify(args.values)}`)
    const failure = failing(args.query)
    return failure ? new Response(JSON.stringify(failure), { status: 400 }) : new Response('[1,0]', { status: 200 })
  })
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

const todo = (id: string, title = ''): Todo =>
  ({ id, title, completed: false, date: 20260105, sort_order: 1, content: null, color: null, parent_id: null }) as Todo

describe('a to-do whose insert failed', () => {
  it('stays listed and marked, is listed again on its day, and is inserted whole at its next save', async () => {
    const store = useTodoStore()
    failing = (query) => (query.startsWith('INSERT') ? FULL : null)
    await expect(store.addTodo(todo('a'))).rejects.toBe(FULL)
    expect(store.todos.map((t) => t.id)).toEqual(['a'])
    expect(store.isUnsaved(store.todos[0])).toBe(true)
    expect(saveNotice.kind).toBe('disk-full')

    // A reload of its day (the database has nothing) keeps it.
    await store.loadTodos(20260105)
    expect(store.todos.map((t) => t.id)).toEqual(['a'])
    await store.loadTodos(20260106)
    expect(store.todos).toEqual([])
    await store.loadTodos(20260105)

    // The next save, space freed: one insert with the title as typed, no update.
    failing = () => null
    executed = []
    await store.updateTodoField(store.todos[0], 'title', '买菜')
    expect(executed).toEqual(['INSERT ["a","买菜",0,20260105,1,null,null,null]'])
    expect(store.isUnsaved(store.todos[0])).toBe(false)
    expect(saveNotice.kind).toBeNull()
  })

  it('is stored by the retry of the message, and a removed one is forgotten', async () => {
    const store = useTodoStore()
    failing = (query) => (query.startsWith('INSERT') ? FULL : null)
    await expect(store.addTodo(todo('a', '甲'))).rejects.toBe(FULL)
    await expect(store.addTodo(todo('b', '乙'))).rejects.toBe(FULL)
    await store.removeTodo(store.todos[1])
    failing = () => null
    executed = []
    await retrySaves()
    expect(executed).toEqual(['INSERT ["a","甲",0,20260105,1,null,null,null]'])
    expect(store.todos.some((t) => store.isUnsaved(t))).toBe(false)
  })
})

describe('what waits after a failed save', () => {
  const inserts = () => executed.filter((e) => e.startsWith('INSERT')).length

  it('is stored by itself, a few seconds apart and further apart each time, only while anything waits', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const store = useTodoStore()
    failing = (query) => (query.startsWith('INSERT') ? FULL : null)
    await expect(store.addTodo(todo('a', '甲'))).rejects.toBe(FULL)
    executed = []
    // Still failing: tries at 2 s, then 4 s after that.
    await vi.advanceTimersByTimeAsync(FIRST_RETRY_MS)
    expect(inserts()).toBe(1)
    await vi.advanceTimersByTimeAsync(2 * FIRST_RETRY_MS - 1)
    expect(inserts()).toBe(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(inserts()).toBe(2)
    expect(saveNotice.kind).toBe('disk-full')

    failing = () => null
    await vi.advanceTimersByTimeAsync(4 * FIRST_RETRY_MS)
    expect(inserts()).toBe(3)
    expect(store.isUnsaved(store.todos[0])).toBe(false)
    expect(saveNotice.kind).toBeNull()
    // Nothing waits: no more tries.
    await vi.advanceTimersByTimeAsync(60_000)
    expect(inserts()).toBe(3)
  })

  it('keeps the message while anything is marked, and goes in the order the changes were made', async () => {
    const store = useTodoStore()
    await store.addTodo(todo('b', '乙'))
    failing = () => FULL
    await expect(store.addTodo(todo('a', '甲'))).rejects.toBe(FULL)
    await expect(store.updateTodoField(store.todos[0], 'title', '乙二')).rejects.toBe(FULL)
    expect(unsavedCount()).toBe(2)
    // Another write succeeds while the insert still fails: the message stays.
    failing = (query) => (query.startsWith('INSERT') ? FULL : null)
    await store.updateTodosField([store.todos[1]], 'sort_order').catch(() => {})
    await retrySaves()
    expect(saveNotice.kind).toBe('disk-full')
    expect(store.todos.map((t) => store.isUnsaved(t))).toEqual([true, true])

    failing = () => null
    executed = []
    await retrySaves()
    expect(executed.map((e) => e.split(' ')[0])).toEqual(['INSERT', 'UPDATE'])
    expect(executed[0]).toContain('"甲"')
    expect(executed[1]).toContain('"乙二"')
    expect(unsavedCount()).toBe(0)
    expect(saveNotice.kind).toBeNull()
  })
})

describe('a stored to-do whose write failed', () => {
  it('keeps the field marked and writes it with the next save of the to-do', async () => {
    const store = useTodoStore()
    await store.addTodo(todo('a', '旧'))
    failing = (query) => (query.startsWith('UPDATE') ? FULL : null)
    await expect(store.updateTodoField(store.todos[0], 'title', '新')).rejects.toBe(FULL)
    expect(store.isUnsaved(store.todos[0])).toBe(true)
    failing = () => null
    executed = []
    await store.updateTodoField(store.todos[0], 'completed', true)
    expect(executed.map((e) => e.split(' ')[0])).toEqual(['UPDATE', 'UPDATE'])
    expect(executed.join('\n')).toContain('"新"')
    expect(store.isUnsaved(store.todos[0])).toBe(false)
  })
})

describe('a to-do not stored that is moved into the inbox', () => {
  it('is forgotten: a reload does not list it again, a retry does not insert it', async () => {
    const store = useTodoStore()
    failing = (query) => (query.startsWith('INSERT') ? FULL : null)
    await expect(store.addTodo(todo('a', '甲'))).rejects.toBe(FULL)
    // The inbox took it (its page wrote the inbox rows), and says so.
    dispatchEvent(TODO_REMOVED, store.todos[0])
    await vi.waitFor(() => expect(store.todos).toEqual([]))
    await store.loadTodos(20260105)
    expect(store.todos).toEqual([])
    failing = () => null
    executed = []
    await retrySaves()
    expect(executed).toEqual([])
  })
})

const draft = (id: string, title = ''): DraftTodo => ({
  id,
  title,
  completed: false,
  sort_order: 1,
  content: null,
  color: null,
  parent_id: null,
})

describe('the inbox after a failed save', () => {
  it('keeps an item whose insert failed listed and marked across a reload, and inserts it whole at its next save', async () => {
    const store = useDraftTodoStore()
    failing = (query) => (query.startsWith('INSERT') ? FULL : null)
    await expect(store.addTodo(draft('d'))).rejects.toBe(FULL)
    await store.loadTodos()
    expect(store.todos.map((t) => t.id)).toEqual(['d'])
    expect(store.isUnsaved(store.todos[0])).toBe(true)

    failing = () => null
    executed = []
    await store.updateTodoField(store.todos[0], 'title', '想法')
    expect(executed).toEqual(['INSERT ["d","想法",0,1,null,null,null]'])
    expect(store.isUnsaved(store.todos[0])).toBe(false)
  })

  it('writes a field whose write failed once the next write succeeds; a removed item is forgotten', async () => {
    const store = useDraftTodoStore()
    await store.addTodo(draft('d', '旧'))
    failing = (query) => (query.startsWith('INSERT') || query.startsWith('UPDATE') ? FULL : null)
    await expect(store.updateTodoField(store.todos[0], 'title', '新')).rejects.toBe(FULL)
    await expect(store.addTodo(draft('e', '丢'))).rejects.toBe(FULL)
    expect(store.todos.map((t) => store.isUnsaved(t))).toEqual([true, true])
    failing = () => null
    executed = []
    await store.removeTodo(store.todos[1])
    await retrySaves()
    expect(executed).toEqual(['DELETE ["e"]', 'UPDATE ["新","d"]'])
    expect(store.isUnsaved(store.todos[0])).toBe(false)
    expect(saveNotice.kind).toBeNull()
  })
})

describe('a move between the inbox and a day whose insert fails', () => {
  it('leaves nothing unstored in the list it was going to, so a retry stores no second copy', async () => {
    const inbox = useDraftTodoStore()
    const store = useTodoStore()
    failing = (query) => (query.includes('INSERT') ? FULL : null)
    await expect(moveTodoToInbox(todo('a', '甲'))).rejects.toBe(FULL)
    expect(inbox.todos).toEqual([])
    await expect(moveDraftToDate(draft('d', '乙'), 20260105)).rejects.toBe(FULL)
    expect(store.todos).toEqual([])
    expect(executed.filter((e) => e.startsWith('DELETE'))).toEqual([])
    failing = () => null
    executed = []
    await retrySaves()
    expect(executed).toEqual([])
  })
})
