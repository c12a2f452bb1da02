// The import dialog on the real SQL service: an accepted text replaces the sync
// settings and keeps every other one; a refused text stores nothing and leaves
// the dialog open with its text. Runs when the run has a SQL bridge
// (test-support/README.md).
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { settingService } from '@/services/settingService'
import { toasts } from '@/services/toast'
import { useSqlBridge } from '../../../test-support/sqlBridge'
import { storedSettingRows } from '../../../test-support/storedSettings'
import { IMPORT_MESSAGES } from './syncConfig'
import SyncImport from './SyncImport.vue'
import { HOST_WAIT } from '../../../test-support/waiting'

const textArea = () => document.querySelector<HTMLTextAreaElement>('[data-testid="sync-import-text"]')
const importButton = () =>
  [...document.querySelectorAll('button')].find((button) => button.textContent?.trim() === '导入配置')

async function importText(text: string) {
  const wrapper = mount(SyncImport, { attachTo: document.body })
  await flushPromises()
  ;(wrapper.vm as unknown as { open: () => void }).open()
  await vi.waitFor(() => expect(textArea()).not.toBeNull(), HOST_WAIT)
  const area = textArea()!
  area.value = text
  area.dispatchEvent(new Event('input'))
  await flushPromises()
  importButton()!.click()
  await vi.waitFor(() => expect(toasts.length).toBeGreaterThan(0), HOST_WAIT)
  return wrapper
}

const seeded = {
  mode: 'dark',
  sync: { protocol: 'disabled', url: 'old-host', username: 'old', password: 'old-pw', interval: '300' },
  countdown: { repeatWeekDays: ['1', '3'] },
}

describe('sync import on the real SQL service', () => {
  const bridge = useSqlBridge()
  beforeEach(async () => {
    await bridge.reset()
    setActivePinia(createPinia())
    document.body.innerHTML = ''
    toasts.splice(0)
    await settingService.saveSetting(seeded)
  })

  it('stores an accepted text as it came, with interval "30" when it has none, and keeps the other settings', async () => {
    const text = JSON.stringify({ protocol: 'webdav', url: ' https://dav.example/ ', username: 'anna', password: '' })
    const wrapper = await importText(text)
    expect(toasts.at(-1)).toMatchObject({ message: '同步配置导入成功', type: 'success' })
    expect(await storedSettingRows()).toEqual({
      'countdown.repeatWeekDays.0': '1',
      'countdown.repeatWeekDays.1': '3',
      mode: 'dark',
      'sync.interval': '30',
      'sync.password': '',
      'sync.protocol': 'webdav',
      'sync.url': ' https://dav.example/ ',
      'sync.username': 'anna',
    })
    await vi.waitFor(() => expect(textArea()).toBeNull(), HOST_WAIT)
    wrapper.unmount()
  })

  it.each([
    ['interval "10"', JSON.stringify({ protocol: 'webdav', url: 'h', username: 'u', password: 'p', interval: '10' }), IMPORT_MESSAGES.invalid],
    ['another protocol', JSON.stringify({ protocol: 'ftp', url: 'h', username: 'u', password: 'p' }), IMPORT_MESSAGES.invalid],
    ['a blank username', JSON.stringify({ protocol: 'webdav', url: 'h', username: ' ', password: 'p' }), IMPORT_MESSAGES.invalid],
    ['an array', '[]', IMPORT_MESSAGES.invalid],
    ['not JSON', '{"protocol": "webdav",', IMPORT_MESSAGES.notJson],
  ])('refuses %s: the error toast, nothing stored, the dialog open with the text', async (_, text, message) => {
    const before = await storedSettingRows()
    const wrapper = await importText(text)
    expect(toasts.at(-1)).toMatchObject({ message, type: 'error' })
    expect(await storedSettingRows()).toEqual(before)
    expect(textArea()?.value).toBe(text)
    wrapper.unmount()
  })
})
