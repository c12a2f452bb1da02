import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import { nextTick } from 'vue'
import RemainingTime from './RemainingTime.vue'
import TimePicker from './TimePicker.vue'

async function type(input: HTMLInputElement, text: string): Promise<void> {
  input.value = text
  input.dispatchEvent(new Event('input'))
  await nextTick()
  await nextTick()
}

describe('TimePicker', () => {
  it('cleans what is typed and joins hour and minute', async () => {
    const wrapper = mount(TimePicker, { props: { modelValue: '' } })
    const [hour, minute] = wrapper.findAll('input').map((w) => w.element as HTMLInputElement)
    await type(hour, '9')
    await type(minute, '60')
    expect(hour.value).toBe('09')
    expect(minute.value).toBe('59')
    expect(wrapper.emitted('update:modelValue')!.at(-1)).toEqual(['09:59'])
    await type(hour, 'ab')
    expect(hour.value).toBe('')
  })

  it('Enter in the minute field sends the value', async () => {
    const wrapper = mount(TimePicker, { props: { modelValue: '14:30' } })
    await wrapper.findAll('input')[1].trigger('keydown', { key: 'Enter' })
    expect(wrapper.emitted('change')).toEqual([['14:30']])
  })
})

describe('RemainingTime', () => {
  afterEach(() => vi.useRealTimers())

  it('counts down 90 seconds, then shows 已到时间 and expires once', async () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 1, 9, 0, 0) })
    const wrapper = mount(RemainingTime, { props: { targetTime: new Date(2024, 2, 1, 9, 1, 30) } })
    expect(wrapper.text()).toBe('剩余1分钟30秒')
    await vi.advanceTimersByTimeAsync(1000)
    expect(wrapper.text()).toBe('剩余1分钟29秒')
    await vi.advanceTimersByTimeAsync(89_000)
    expect(wrapper.text()).toBe('已到时间')
    await vi.advanceTimersByTimeAsync(5000)
    expect(wrapper.emitted('expired')).toHaveLength(1)
  })

  it('shows the short form', () => {
    vi.useFakeTimers({ now: new Date(2024, 2, 1, 9, 0, 0) })
    const wrapper = mount(RemainingTime, { props: { targetTime: new Date(2024, 2, 1, 10, 0, 0), short: true } })
    expect(wrapper.text()).toBe('1h')
  })
})
