// @vitest-environment node
// The store's reads with the table's answers held back as scripted: which copy
// of the settings the page ends on when changes are announced mid-read.
import { afterEach, beforeEach, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { setTransport } from '@/platform'
import { dispatchEvent } from '@/platform/event'
import { SETTING_UPDATED, useSettingStore } from './setting'

// Each read answers the table as it was when the read started, once released.
let table: Array<{ key: string; value: string }>
let held: Array<() => void>

beforeEach(() => {
  vi.stubGlobal('window', { __PELL_WINDOW__: { label: 'setting' } })
  table = []
  held = []
  setTransport(async (identifier) => {
    if (identifier !== 'plugin:sql|select') return null
    const looked = table.map((row) => ({ ...row }))
    await new Promise<void>((release) => held.push(release))
    return looked
  })
  setActivePinia(createPinia())
})
afterEach(() => {
  setTransport(null)
  vi.unstubAllGlobals()
})

const releaseRead = async () => {
  await vi.waitFor(() => expect(held.length).toBeGreaterThan(0))
  held.shift()!()
}

it('reads once more when a change is announced while a read runs, and ends on the newest copy', async () => {
  const store = useSettingStore()
  await releaseRead()
  await vi.waitFor(() => expect(store.settingLoading).toBe(false))

  table = [{ key: 'sync.url', value: 'h' }]
  dispatchEvent(SETTING_UPDATED, null)
  // The next save lands after that read has looked, and announces itself.
  await vi.waitFor(() => expect(held).toHaveLength(1))
  table = [{ key: 'sync.url', value: 'http' }]
  dispatchEvent(SETTING_UPDATED, null)
  await releaseRead()
  await releaseRead()
  await vi.waitFor(() => expect(store.setting).toEqual({ sync: { url: 'http' } }))
  expect(held).toHaveLength(0)
})
