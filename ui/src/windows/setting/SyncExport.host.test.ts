// The share dialog on the real SQL service without WebDAV chosen: the error
// toast and the muted text, and no code. Runs when the run has a SQL bridge
// (test-support/README.md).
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { settingService } from '@/services/settingService'
import { toasts } from '@/services/toast'
import { useSettingStore } from '@/stores/setting'
import { useSqlBridge } from '../../../test-support/sqlBridge'
import SyncExport from './SyncExport.vue'
import { HOST_WAIT } from '../../../test-support/waiting'

const dialog = () => document.querySelector('[data-testid="sync-export-dialog"]')

describe('sync export without WebDAV on the real SQL service', () => {
  const bridge = useSqlBridge()
  beforeEach(async () => {
    await bridge.reset()
    setActivePinia(createPinia())
    document.body.innerHTML = ''
    toasts.splice(0)
  })

  it.each([
    ['sync disabled', { sync: { protocol: 'disabled', url: 'https://dav.example/', username: 'u', password: 'p' } }],
    ['no sync settings', {}],
  ])('%s: the toast, the muted text and no code', async (_, setting) => {
    await settingService.saveSetting(setting)
    const wrapper = mount(SyncExport, { attachTo: document.body })
    await vi.waitFor(() => expect(useSettingStore().settingLoading).toBe(false), HOST_WAIT)
    ;(wrapper.vm as unknown as { open: () => void }).open()
    await vi.waitFor(() => expect(dialog()).not.toBeNull(), HOST_WAIT)
    await flushPromises()
    expect(toasts.map(({ message, type }) => ({ message, type }))).toEqual([{ message: '请先配置 WebDAV 同步', type: 'error' }])
    expect(dialog()!.textContent).toContain('请先配置 WebDAV 同步')
    expect(dialog()!.querySelector('img')).toBeNull()
    expect(dialog()!.querySelectorAll('button').length).toBe(0)
    wrapper.unmount()
  })
})
