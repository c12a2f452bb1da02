// @vitest-environment node
// The runner's rules with the host's sync command answering as scripted: the
// host side itself runs against a real WebDAV server in tests/e2e/sync.test.js.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setTransport, type InvokeArgs } from '@/platform'
import { useSettingStore } from '@/stores/setting'
import { useStatusStore } from '@/stores/status'
import { confirms } from './confirm'
import { toasts } from './toast'
import { autoSync, startSync, type SyncOptions } from './sync'

const START = 'plugin:sync-data|start_sync'
const OPTIONS: SyncOptions = { protocol: 'webdav', url: 'http://127.0.0.1:1/dav', username: 'u', password: 'p' }
const CONFLICT = JSON.stringify({
  kind: 'SYNC_CONFLICT',
  message: '版本冲突',
  data: {
    remote_sync_metadata: { version: 2, timestamp: 1700000000, size: 10, md5: 'a' },
    local_sync_metadata: { version: 1, timestamp: 1690000000, size: 9, md5: 'b' },
    local_metadata: { version: 0, timestamp: 1700000100, size: 11, md5: 'c' },
  },
})

type Answer = { answer: string } | { failure: string } | { held: Promise<string> }
let answers: Answer[]
let calls: Array<{ identifier: string; args: InvokeArgs }>

const runs = () => calls.filter((call) => call.identifier === START).map((call) => call.args.options)
const reloads = () => calls.filter((call) => call.identifier === 'plugin:sql|reload').length
const shown = () => toasts.map((toast) => toast.message)
const syncState = () => useStatusStore().status.sync

// The store's own first read has ended, so the settings stay as set here.
async function loadedSettings() {
  const settings = useSettingStore()
  await settings.loadSetting()
  return settings
}

async function flush(): Promise<void> {
  for (let i = 0; i < 20; i++) await Promise.resolve()
  await new Promise((resolve) => setImmediate(resolve))
}

async function chooseInDialog(key: string | null): Promise<void> {
  await vi.waitFor(() => expect(confirms).toHaveLength(1))
  const [entry] = confirms
  confirms.splice(0)
  if (key === null) await entry.onCancel?.()
  else await entry.onConfirm(key, '')
}

beforeEach(() => {
  vi.stubGlobal('window', { __PELL_WINDOW__: { label: 'main' } })
  answers = []
  calls = []
  toasts.splice(0)
  confirms.splice(0)
  setTransport(async (identifier, args) => {
    calls.push({ identifier, args })
    if (identifier === START) {
      const next = answers.shift() ?? { answer: 'skip' }
      if ('failure' in next) throw next.failure
      return 'held' in next ? next.held : next.answer
    }
    if (identifier === 'plugin:sql|select') return []
    if (identifier === 'plugin:sql|execute') return [0, 0]
    if (identifier === 'plugin:sql|reload') return 'sqlite:pell.db'
    if (identifier === 'plugin:store|get') return ['/data', true]
    if (identifier === 'plugin:store|load') return 1
    return null
  })
  setActivePinia(createPinia())
})
afterEach(() => {
  setTransport(null)
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('one run', () => {
  it('flushes first, reloads only after "pull" and before the toast', async () => {
    for (const [answer, reloaded] of [
      ['skip', 0],
      ['push', 0],
      ['pull', 1],
    ] as const) {
      calls = []
      toasts.splice(0)
      answers = [{ answer }]
      await startSync(OPTIONS)
      const order = calls.map((call) => call.identifier).filter((id) => id !== 'plugin:event|emit' && !id.startsWith('plugin:store'))
      expect(order.slice(0, 2)).toEqual(['plugin:sql|execute', START])
      expect(calls.find((call) => call.identifier === 'plugin:sql|execute')?.args.query).toBe('PRAGMA wal_checkpoint(FULL)')
      expect(reloads()).toBe(reloaded)
      expect(shown()).toEqual(['同步成功！'])
      expect(syncState()).toEqual({ loading: false, error: null })
    }
  })

  // A new computer's first silent run takes the server's version.
  it('reloads after a silent "pull" and says nothing', async () => {
    answers = [{ answer: 'pull' }]
    await startSync(OPTIONS, { silent: true })
    expect(reloads()).toBe(1)
    expect(shown()).toEqual([])
    expect(confirms).toEqual([])
    expect(syncState()).toEqual({ loading: false, error: null })
  })

  it('skips a second run while one is under way, without a word', async () => {
    let release!: (answer: string) => void
    answers = [{ held: new Promise((resolve) => (release = resolve)) }]
    const first = startSync(OPTIONS)
    await flush()
    await startSync(OPTIONS)
    expect(runs()).toHaveLength(1)
    expect(shown()).toEqual([])
    release('skip')
    await first
    expect(shown()).toEqual(['同步成功！'])
  })

  it('says a plain failure once and keeps it as the mark; silent runs only mark', async () => {
    answers = [{ failure: '连接失败' }]
    await startSync(OPTIONS)
    expect(shown()).toEqual(['同步失败：连接失败'])
    expect(syncState()).toEqual({ loading: false, error: '连接失败' })
    answers = [{ failure: '超时' }]
    await startSync(OPTIONS, { silent: true })
    expect(shown()).toHaveLength(1)
    expect(syncState()).toEqual({ loading: false, error: '超时' })
  })

  it('never calls the host without a protocol', async () => {
    for (const protocol of [undefined, '', 'disabled']) await startSync({ ...OPTIONS, protocol })
    ;(await loadedSettings()).setting = { sync: { url: OPTIONS.url } }
    await autoSync()
    expect(runs()).toEqual([])
  })
})

describe('the pending run', () => {
  it('runs once, 5 s after the last of a burst, with fresh options', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const settings = await loadedSettings()
    settings.setting = { sync: { protocol: 'webdav', url: 'http://first' } }
    for (let i = 0; i < 3; i++) {
      await autoSync(true)
      vi.advanceTimersByTime(1000)
    }
    settings.setting = { sync: { protocol: 'webdav', url: 'http://second' } }
    vi.advanceTimersByTime(3999)
    await flush()
    expect(runs()).toEqual([])
    vi.advanceTimersByTime(1)
    await vi.waitFor(() => expect(runs()).toEqual([{ protocol: 'webdav', url: 'http://second' }]))
  })

  // The save that turns synchronisation on is announced before the page has
  // re-read the settings it wrote.
  it('runs when the protocol came after the change that asked for it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const settings = await loadedSettings()
    settings.setting = {}
    await autoSync(true)
    settings.setting = { sync: { protocol: 'webdav', url: 'http://first' } }
    vi.advanceTimersByTime(5000)
    await vi.waitFor(() => expect(runs()).toEqual([{ protocol: 'webdav', url: 'http://first' }]))
  })

  it('does nothing when the protocol went away before it fired', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const settings = await loadedSettings()
    settings.setting = { sync: { protocol: 'webdav', url: 'http://first' } }
    await autoSync(true)
    settings.setting = { sync: { url: 'http://first' } }
    vi.advanceTimersByTime(5000)
    await flush()
    expect(runs()).toEqual([])
  })
})

describe('a conflict', () => {
  it.each([
    { choice: null, forced: [], reloaded: 0, error: 'conflict' },
    { choice: 'push', forced: ['push'], reloaded: 0, error: null },
    { choice: 'pull', forced: ['pull'], reloaded: 1, error: null },
  ])('settled with $choice', async ({ choice, forced, reloaded, error }) => {
    answers = [{ failure: CONFLICT }, { answer: choice ?? 'skip' }]
    const run = startSync(OPTIONS)
    await chooseInDialog(choice)
    await run
    expect(runs().slice(1).map((options) => (options as SyncOptions).force)).toEqual(forced)
    expect(reloads()).toBe(reloaded)
    const state = syncState()
    expect(state?.loading).toBe(false)
    expect(state?.error === null ? null : 'conflict').toBe(error)
  })

  it('asks with both times, and a silent run only marks it', async () => {
    answers = [{ failure: CONFLICT }]
    await startSync(OPTIONS, { silent: true })
    expect(confirms).toEqual([])
    expect(syncState()?.error).toMatchObject({ kind: 'SYNC_CONFLICT' })
    answers = [{ failure: CONFLICT }]
    const run = startSync(OPTIONS)
    await vi.waitFor(() => expect(confirms).toHaveLength(1))
    expect(confirms[0].title).toBe('同步冲突')
    expect(confirms[0].message).toMatch(/^同步出现版本冲突，请选择采用哪个版本：\n云端修改时间：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\n本地修改时间：/)
    expect(confirms[0].confirmButtons.map((button) => button.text)).toEqual(['采用本地版本', '采用云端版本'])
    await chooseInDialog(null)
    await run
  })

  // Another device's database there without its record: nothing the download
  // could be checked against, and no time to show.
  it('offers only the local version when the server holds no record, and shows no 1970', async () => {
    const withoutRecord = JSON.parse(CONFLICT)
    withoutRecord.data.remote_sync_metadata = { version: 0, timestamp: 0, size: 0, md5: '' }
    answers = [{ failure: JSON.stringify(withoutRecord) }, { answer: 'push' }]
    const run = startSync(OPTIONS)
    await vi.waitFor(() => expect(confirms).toHaveLength(1))
    expect(confirms[0].message).toMatch(/\n云端修改时间：未知\n本地修改时间：\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/)
    expect(confirms[0].message).not.toContain('1970')
    expect(confirms[0].confirmButtons).toEqual([{ key: 'push', text: '采用本地版本' }])
    await chooseInDialog('push')
    await run
    expect(runs().map((options) => (options as SyncOptions).force)).toEqual([undefined, 'push'])
    expect(syncState()).toEqual({ loading: false, error: null })
  })

  it('keeps the mark and reloads nothing when the forced run fails', async () => {
    for (const choice of ['pull', 'push']) {
      calls = []
      toasts.splice(0)
      answers = [{ failure: CONFLICT }, { failure: '文件不存在' }]
      const run = startSync(OPTIONS)
      await chooseInDialog(choice)
      await run
      expect(reloads()).toBe(0)
      expect(shown()).toEqual(['同步失败：文件不存在'])
      expect(syncState()).toEqual({ loading: false, error: '文件不存在' })
    }
  })
})
