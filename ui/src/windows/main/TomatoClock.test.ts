// The focus timer keeps its length whatever is done to the wall clock: the run
// is measured on the page's steady clock.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { setTransport } from '@/platform'
import TomatoClock from './TomatoClock.vue'

const clockText = () => document.querySelector('#tomato-clock span')?.textContent ?? ''

beforeEach(() => {
  vi.useFakeTimers()
  // No host: the settings read as none stored.
  setTransport(async (identifier) => (identifier === 'plugin:sql|select' ? [] : null))
  setActivePinia(createPinia())
  document.body.innerHTML = ''
})
afterEach(() => {
  setTransport(null)
  vi.useRealTimers()
})

describe('the focus timer across a change of the wall clock', () => {
  it.each([
    ['set back an hour', -3_600_000],
    ['set ahead a day', 86_400_000],
  ])('%s: a run at 24:57 goes on from 24:57', async (_, shift) => {
    vi.setSystemTime(new Date(2025, 0, 5, 10))
    const wrapper = mount(TomatoClock, { attachTo: document.body })
    await wrapper.find('#tomato-clock').trigger('click')
    vi.advanceTimersByTime(3000)
    await wrapper.vm.$nextTick()
    expect(clockText()).toBe('24:57')
    vi.setSystemTime(Date.now() + shift)
    vi.advanceTimersByTime(200)
    await wrapper.vm.$nextTick()
    expect(clockText()).toBe('24:57')
    vi.advanceTimersByTime(1000)
    await wrapper.vm.$nextTick()
    expect(clockText()).toBe('24:56')
    wrapper.unmount()
  })
})
