import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import TodoRangePickerContainer from './TodoRangePickerContainer.vue'
import { rangePickers, showTodoRangePicker } from '@/services/todoRangePicker'
import { useStatusStore } from '@/stores/status'

let wrapper: VueWrapper

const dialog = () => document.body.querySelector('[data-testid="todo-range-picker"]')
const button = (text: string) =>
  [...document.body.querySelectorAll<HTMLButtonElement>('[data-testid="todo-range-picker"] button')].find(
    (b) => b.textContent?.trim() === text,
  )!

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(new Date(2025, 0, 29, 10, 0))
  // The status store asks the host for the data directory; no host runs here.
  vi.stubGlobal('fetch', async () => new Response('"/data"', { status: 200 }))
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount(TodoRangePickerContainer, { attachTo: document.body, global: { plugins: [pinia] } })
})

afterEach(() => {
  wrapper.unmount()
  rangePickers.splice(0)
  vi.useRealTimers()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

describe('showTodoRangePicker', () => {
  it('offers five choices with the week chosen, and confirms the week of today', async () => {
    const onConfirm = vi.fn()
    const onCancel = vi.fn()
    showTodoRangePicker({ title: '导出 CSV', onConfirm, onCancel })
    await flushPromises()
    expect(dialog()?.textContent).toContain('导出 CSV')
    const radios = [...document.body.querySelectorAll('[role="radio"]')]
    expect(radios.map((r) => [r.textContent?.trim(), r.getAttribute('aria-checked')])).toEqual([
      ['本周', 'true'],
      ['本月', 'false'],
      ['本年', 'false'],
      ['全部', 'false'],
      ['自定义', 'false'],
    ])
    expect(useStatusStore().status.dialogs?.length).toBe(1)
    button('确定').click()
    await flushPromises()
    expect(onConfirm).toHaveBeenCalledWith({ range: 'week', startDate: 20250127, endDate: 20250202, text: '20250127-20250202' })
    expect(onCancel).not.toHaveBeenCalled()
    expect(rangePickers).toHaveLength(0)
    expect(useStatusStore().status.dialogs).toEqual([])
  })

  it('shows the two date fields only for a custom range, and "全部" has no dates', async () => {
    const onConfirm = vi.fn()
    showTodoRangePicker({ title: '选择待办', onConfirm })
    await flushPromises()
    button('自定义').click()
    await flushPromises()
    expect(document.body.querySelector('[data-testid="range-start"]')?.textContent).toContain('开始')
    expect(document.body.querySelector('[data-testid="range-end"]')?.textContent).toContain('结束')
    button('全部').click()
    await flushPromises()
    expect(document.body.querySelector('[data-testid="range-start"]')).toBeNull()
    button('确定').click()
    await flushPromises()
    expect(onConfirm).toHaveBeenCalledWith({ range: 'all', text: '全部' })
  })

  it.each([
    ['the close button', () => document.body.querySelector<HTMLButtonElement>('[aria-label="关闭"]')!.click()],
    ['Escape through the status store', () => useStatusStore().closeLastDialog()],
  ])('%s cancels without confirming', async (_, close) => {
    const onConfirm = vi.fn()
    const onCancel = vi.fn()
    showTodoRangePicker({ title: 't', onConfirm, onCancel })
    await flushPromises()
    close()
    await flushPromises()
    expect(onCancel).toHaveBeenCalledTimes(1)
    expect(onConfirm).not.toHaveBeenCalled()
    expect(rangePickers).toHaveLength(0)
  })

  it('keeps one dialog per call', async () => {
    const first = vi.fn()
    const second = vi.fn()
    showTodoRangePicker({ title: '一', onConfirm: first })
    showTodoRangePicker({ title: '二', onConfirm: second })
    await flushPromises()
    expect(document.body.querySelectorAll('[data-testid="todo-range-picker"]')).toHaveLength(2)
    useStatusStore().closeLastDialog()
    await flushPromises()
    expect(rangePickers.map((entry) => entry.title)).toEqual(['一'])
  })
})
