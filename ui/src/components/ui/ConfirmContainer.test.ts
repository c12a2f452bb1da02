import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import ConfirmContainer from './ConfirmContainer.vue'
import { confirms, showConfirm } from '@/services/confirm'
import { useStatusStore } from '@/stores/status'

let wrapper: VueWrapper

function buttons(): HTMLButtonElement[] {
  return [...document.body.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')]
}

beforeEach(() => {
  // The status store asks the host for the data directory; no host runs here.
  vi.stubGlobal('fetch', async () => new Response('"/data"', { status: 200 }))
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount(ConfirmContainer, { attachTo: document.body, global: { plugins: [pinia] } })
})

afterEach(() => {
  wrapper.unmount()
  confirms.splice(0)
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('showConfirm', () => {
  it('passes the edited text, not the initial one, and registers its flag while open', async () => {
    const onConfirm = vi.fn()
    const onCancel = vi.fn()
    showConfirm({ title: '导入', textarea: true, initialTextareaValue: 'old', onConfirm, onCancel })
    await flushPromises()
    const status = useStatusStore()
    expect(status.status.dialogs?.length).toBe(1)
    const area = document.body.querySelector('textarea')!
    expect(area.value).toBe('old')
    expect(area.placeholder).toBe('请输入')
    area.value = 'new text'
    area.dispatchEvent(new Event('input'))
    buttons().find((b) => b.textContent?.trim() === '确定')!.click()
    await flushPromises()
    expect(onConfirm).toHaveBeenCalledWith('default', 'new text')
    expect(onCancel).not.toHaveBeenCalled()
    expect(confirms.length).toBe(0)
    expect(status.status.dialogs).toEqual([])
  })

  it('gives the initial value without a text area, with the chosen key', async () => {
    const onConfirm = vi.fn()
    showConfirm({
      title: 't',
      initialTextareaValue: 'kept',
      confirmButtons: [
        { key: 'a', text: '甲' },
        { key: 'b', text: '乙' },
      ],
      onConfirm,
    })
    await flushPromises()
    expect(buttons().map((b) => b.textContent?.trim())).toEqual(['取消', '甲', '乙'])
    buttons()[2].click()
    await flushPromises()
    expect(onConfirm).toHaveBeenCalledWith('b', 'kept')
  })

  it('cancels through its button and through the status store (Escape in the title bar)', async () => {
    const first = { onConfirm: vi.fn(), onCancel: vi.fn() }
    const second = { onConfirm: vi.fn(), onCancel: vi.fn() }
    showConfirm({ title: 'one', ...first })
    showConfirm({ title: 'two', ...second })
    await flushPromises()
    const status = useStatusStore()
    expect(status.closeLastDialog()).toBe(true)
    await nextTick()
    await flushPromises()
    expect(second.onCancel).toHaveBeenCalledOnce()
    expect(first.onCancel).not.toHaveBeenCalled()
    buttons().find((b) => b.textContent?.trim() === '取消')!.click()
    await flushPromises()
    expect(first.onCancel).toHaveBeenCalledOnce()
    expect(first.onConfirm).not.toHaveBeenCalled()
    expect(second.onConfirm).not.toHaveBeenCalled()
    expect(status.closeLastDialog()).toBe(false)
  })
})
