// Page-side order of calls over the transport; the host's answers are canned here
// (the statements themselves run against the real SQL service in services.host.test.ts).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { dbService, isAnnouncedStatement, reloadDatabase } from './dbService'
import { dismissSaveNotice, noteSaved, saveNotice } from './saveNotice'
import { useSettingStore } from '@/stores/setting'

interface Call {
  identifier: string
  args: Record<string, any>
}

let calls: Call[]
let answer: (call: Call) => { status: number; body: unknown }

beforeEach(() => {
  calls = []
  answer = () => ({ status: 200, body: null })
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const call = { identifier: decodeURIComponent(url.split('/__ipc__/')[1]), args: JSON.parse(String(init.body)) }
    calls.push(call)
    const { status, body } = answer(call)
    return new Response(JSON.stringify(body), { status })
  })
})
afterEach(() => vi.unstubAllGlobals())

const identifiers = () => calls.map((c) => c.identifier)

describe('isAnnouncedStatement', () => {
  it.each([
    ['PRAGMA wal_checkpoint(FULL)', false],
    ['pragma foreign_keys', true],
    ['INSERT INTO todos VALUES (1)', true],
    [undefined, true],
  ])('%s', (query, announced) => expect(isAnnouncedStatement(query)).toBe(announced))
})

describe('wrapped execute', () => {
  it('announces a changing statement after it ran, and answers the record', async () => {
    answer = (c) => ({ status: 200, body: c.identifier === 'plugin:sql|execute' ? [2, 7] : null })
    expect(await dbService.db.execute('DELETE FROM todos')).toEqual({ lastInsertId: 7, rowsAffected: 2 })
    expect(calls).toEqual([
      { identifier: 'plugin:sql|execute', args: { db: 'sqlite:pell.db', query: 'DELETE FROM todos', values: [] } },
      { identifier: 'plugin:event|emit', args: { event: 'db-executed', payload: null } },
    ])
  })

  it('does not announce the checkpoint or a failing statement', async () => {
    answer = (c) => ({ status: 200, body: c.identifier === 'plugin:sql|execute' ? [0, 0] : null })
    await dbService.flushDb()
    answer = () => ({ status: 400, body: 'error returned from database: (code: 1) no such table: nope' })
    await expect(dbService.db.execute('DELETE FROM nope')).rejects.toBe(
      'error returned from database: (code: 1) no such table: nope',
    )
    expect(identifiers()).toEqual(['plugin:sql|execute', 'plugin:sql|execute'])
  })
})

describe('reloadDatabase', () => {
  it.each([
    ['the stored data directory', [{ dataDir: '/data' }, true], { db: 'sqlite:pell.db', dir: '/data' }],
    ['no dir without a stored one', [null, false], { db: 'sqlite:pell.db' }],
  ])('reloads with %s, then announces it', async (_name, stored, reloadArgs) => {
    answer = (c) => {
      if (c.identifier === 'plugin:store|load') return { status: 200, body: 1 }
      if (c.identifier === 'plugin:store|get') return { status: 200, body: [stored[0] && (stored[0] as any).dataDir, stored[1]] }
      if (c.identifier === 'plugin:sql|reload') return { status: 200, body: 'sqlite:pell.db' }
      return { status: 200, body: null }
    }
    await reloadDatabase()
    expect(calls.find((c) => c.identifier === 'plugin:sql|reload')!.args).toEqual(reloadArgs)
    expect(calls.at(-1)).toEqual({ identifier: 'plugin:event|emit', args: { event: 'db-reloaded', payload: null } })
  })

  it('sends no event when the reload fails', async () => {
    answer = (c) => (c.identifier === 'plugin:sql|reload' ? { status: 400, body: 'boom' } : { status: 200, body: null })
    await expect(reloadDatabase('/elsewhere')).rejects.toBe('boom')
    expect(identifiers()).not.toContain('plugin:event|emit')
  })
})

describe('setting-store', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it('shares one running read and saves {} with only the announcement', async () => {
    answer = (c) => ({
      status: 200,
      body: c.identifier === 'plugin:sql|select' ? [{ key: 'mode', value: 'dark', updated_date: 1 }] : null,
    })
    const store = useSettingStore()
    const [a, b] = [store.loadSetting(), store.loadSetting()]
    expect(await a).toEqual({ mode: 'dark' })
    expect(await b).toBe(await a)
    expect(store.settingLoading).toBe(false)
    expect(identifiers().filter((i) => i === 'plugin:sql|select').length).toBe(1)
    calls = []
    await store.saveSetting({})
    expect(calls).toEqual([{ identifier: 'plugin:event|emit', args: { event: 'setting-updated', payload: null } }])
  })

  it('sends a save as one transaction and announces nothing when it fails', async () => {
    answer = (c) =>
      c.identifier === 'plugin:sql|execute'
        ? { status: 400, body: 'error returned from database: (code: 5) database is locked' }
        : { status: 200, body: c.identifier === 'plugin:sql|select' ? [] : [1, 0] }
    const store = useSettingStore()
    await store.loadSetting()
    calls = []
    await expect(store.saveSetting({ countdown: { repeatWeekDays: ['1'], time: '09:00' } })).rejects.toContain('locked')
    expect(calls.map((c) => c.args.query ?? c.args.event)).toEqual([
      "BEGIN IMMEDIATE; DELETE FROM settings WHERE key LIKE $1 || '%'; " +
        'INSERT OR REPLACE INTO settings (key, value, updated_date) VALUES ($3, $4, $2), ($5, $6, $2); COMMIT',
    ])
    expect(calls[0].args.values.filter((_: unknown, i: number) => i !== 1)).toEqual([
      'countdown.repeatWeekDays',
      'countdown.repeatWeekDays.0',
      '1',
      'countdown.time',
      '09:00',
    ])
  })
})

describe('changing statements keep their order', () => {
  it('sends the next execute only after the previous one is answered, also after a failure', async () => {
    const release: Array<() => void> = []
    vi.stubGlobal('fetch', (url: string, init: RequestInit) => {
      const identifier = decodeURIComponent(url.split('/__ipc__/')[1])
      if (identifier !== 'plugin:sql|execute') return Promise.resolve(new Response('null', { status: 200 }))
      calls.push({ identifier, args: JSON.parse(String(init.body)) })
      const failing = calls.length === 1
      return new Promise<Response>((resolve) =>
        release.push(() =>
          resolve(new Response(JSON.stringify(failing ? 'boom' : [1, 0]), { status: failing ? 400 : 200 })),
        ),
      )
    })
    const first = dbService.db.execute('UPDATE todos SET title = $1', ['a']).catch((e) => String(e))
    const second = dbService.db.execute('UPDATE todos SET title = $1', ['ab'])
    const third = dbService.db.execute('UPDATE todos SET title = $1', ['abc'])
    await new Promise((r) => setTimeout(r, 10))
    expect(calls.map((c) => c.args.values)).toEqual([['a']])
    release[0]()
    expect(await first).toContain('boom')
    await vi.waitFor(() => expect(calls.map((c) => c.args.values)).toEqual([['a'], ['ab']]))
    release[1]()
    await second
    await new Promise((r) => setTimeout(r, 10))
    release[2]()
    await third
    expect(calls.map((c) => c.args.values)).toEqual([
      ['a'],
      ['ab'],
      ['abc'],
    ])
  })
})

describe('a write that fails for a reason of the machine', () => {
  const LOCKED = 'error returned from database: (code: 5) database is locked'

  beforeEach(() => noteSaved())
  afterEach(() => noteSaved())

  it('fails the writes queued behind it at once, is told once, and ends with the next save', async () => {
    // The first write waits for the host; the keys typed meanwhile queue behind it.
    let release: () => void = () => {}
    const held = new Promise<void>((resolve) => (release = resolve))
    const answers: Array<{ status: number; body: unknown }> = []
    vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
      const call = { identifier: decodeURIComponent(url.split('/__ipc__/')[1]), args: JSON.parse(String(init.body)) }
      calls.push(call)
      if (call.identifier !== 'plugin:sql|execute') return new Response('null', { status: 200 })
      if (calls.filter((c) => c.identifier === 'plugin:sql|execute').length === 1) await held
      const { status, body } = answers.shift() ?? { status: 200, body: [1, 0] }
      return new Response(JSON.stringify(body), { status })
    })
    answers.push({ status: 400, body: LOCKED })
    const writes = ['INSERT 1', 'UPDATE 2', 'UPDATE 3', 'UPDATE 4'].map((q) =>
      dbService.db.execute(q).then(
        () => 'stored',
        (error) => String(error),
      ),
    )
    release()
    expect(await Promise.all(writes)).toEqual([LOCKED, LOCKED, LOCKED, LOCKED])
    // Only the first reached the host.
    expect(calls.filter((c) => c.identifier === 'plugin:sql|execute').map((c) => c.args.query)).toEqual(['INSERT 1'])
    expect(saveNotice.kind).toBe('in-use')
    expect(saveNotice.message).toContain('正被其他程序占用')

    // A later write is sent again, and its success ends the message.
    expect(await dbService.db.execute('UPDATE 5')).toEqual({ lastInsertId: 0, rowsAffected: 1 })
    expect(saveNotice.kind).toBeNull()
  })

  it('is not told again while its message stands, nor after it was dismissed', async () => {
    answer = () => ({ status: 400, body: LOCKED })
    await expect(dbService.db.execute('UPDATE 1')).rejects.toBe(LOCKED)
    const first = saveNotice.message
    await expect(dbService.db.execute('UPDATE 2')).rejects.toBe(LOCKED)
    expect(saveNotice.message).toBe(first)
    dismissSaveNotice()
    await expect(dbService.db.execute('UPDATE 3')).rejects.toBe(LOCKED)
    expect(saveNotice.kind).toBeNull()
    // Another reason is a new failure.
    answer = () => ({ status: 400, body: 'error returned from database: (code: 13) database or disk is full' })
    await expect(dbService.db.execute('UPDATE 4')).rejects.toBeTruthy()
    expect(saveNotice.kind).toBe('disk-full')
  })

  it('leaves other failures to their caller', async () => {
    answer = () => ({ status: 400, body: 'error returned from database: (code: 19) UNIQUE constraint failed: todos.id' })
    await expect(dbService.db.execute('INSERT 1')).rejects.toBeTruthy()
    answer = (c) => ({ status: 200, body: c.identifier === 'plugin:sql|execute' ? [1, 1] : null })
    expect(await dbService.db.execute('INSERT 2')).toEqual({ lastInsertId: 1, rowsAffected: 1 })
    expect(saveNotice.kind).toBeNull()
  })
})
