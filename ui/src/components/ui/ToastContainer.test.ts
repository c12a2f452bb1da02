import { readFileSync } from 'node:fs'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import ToastContainer from './ToastContainer.vue'
import { showToast, toasts } from '@/services/toast'

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'Date'] }))
afterEach(() => {
  toasts.splice(0)
  vi.useRealTimers()
})

async function advance(ms: number): Promise<void> {
  await nextTick()
  vi.advanceTimersByTime(ms)
  await nextTick()
  await nextTick()
}

const shown = (wrapper: ReturnType<typeof mount>) => wrapper.findAll('[role="status"]').map((t) => t.text())

describe('toasts', () => {
  it('stack at one place and leave after their own duration', async () => {
    const wrapper = mount(ToastContainer)
    showToast({ message: '甲' })
    await advance(20)
    await advance(500)
    showToast({ message: '乙', type: 'success' })
    await advance(20)
    expect(shown(wrapper)).toEqual(['甲', '乙'])
    expect(wrapper.findAll('[role="status"]')[0].classes()).toContain('bg-info')
    await advance(1000)
    expect(shown(wrapper)).toEqual(['乙'])
    await advance(500)
    expect(shown(wrapper)).toEqual([])
    wrapper.unmount()
  })

  // The toast colours are theme tokens; their values are the system's own.
  it.each([
    ['info', 'rgb(59 130 246)'],
    ['success', 'rgb(34 197 94)'],
    ['danger', 'rgb(239 68 68)'],
  ])('the %s colour is %s', (token, value) => {
    expect(readFileSync('src/styles/main.css', 'utf8')).toContain(`--color-${token}: ${value};`)
  })

  it('drops a toast without a message at once', async () => {
    const wrapper = mount(ToastContainer)
    showToast({ message: '' })
    await advance(20)
    expect(toasts.length).toBe(0)
    wrapper.unmount()
  })
})
