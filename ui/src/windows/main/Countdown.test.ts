// The countdown shows what a tick every 100 ms would show, from ticks on the
// wall clock's seconds: each change of its text within 0.2 s, the notification
// within 0.2 s of the target, a clock set either way within a second.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { setTransport } from '@/platform'
import { useSettingStore } from '@/stores/setting'
import { countdownText, secondsUntil } from '@/utils/countdown'
import Countdown from './Countdown.vue'

const notified = vi.hoisted(() => [] as Array<{ title: string; at: number }>)
vi.mock('@/services/notification', () => ({
  notify: async (title: string) => void notified.push({ title, at: Date.now() }),
}))

const shown = () => document.querySelector('[data-testid="countdown"]')?.textContent?.trim() ?? ''
const TARGET = new Date(2025, 0, 6, 18, 0).getTime()
let wrapper: VueWrapper | null = null

async function startDaily(now: Date): Promise<void> {
  vi.setSystemTime(now)
  wrapper = mount(Countdown, { attachTo: document.body })
  await vi.advanceTimersByTimeAsync(0)
  useSettingStore().setting = { countdown: { enable: 'true', title: '下班', repeat: 'daily', time: '18:00' } }
  await vi.advanceTimersByTimeAsync(0)
}

beforeEach(() => {
  vi.useFakeTimers()
  // No host: the settings read as none stored.
  setTransport(async (identifier) => {
    if (identifier === 'plugin:sql|select') return []
    if (identifier === 'plugin:store|get') return [null, false] // a setting not stored
    return null
  })
  setActivePinia(createPinia())
  document.body.innerHTML = ''
  notified.splice(0)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  setTransport(null)
  vi.useRealTimers()
})

describe('the countdown', () => {
  it('changes its text within 0.2 s of each second, notifies at the target and counts on to tomorrow', async () => {
    await startDaily(new Date(TARGET - 62_700))
    const textAt = (moment: number) => {
      const left = secondsUntil(TARGET, moment)
      return '距离下班还剩' + countdownText(left > 0 ? left : secondsUntil(TARGET + 86_400_000, moment))
    }
    for (let step = 0; step < 1400; step++) {
      await vi.advanceTimersByTimeAsync(50)
      const now = Date.now()
      expect([textAt(now), textAt(now - 200)], `at ${now - TARGET} ms`).toContain(shown())
    }
    expect(notified.map((n) => n.title)).toEqual(['下班时间到啦！'])
    expect(notified[0].at - TARGET).toBeGreaterThanOrEqual(0)
    expect(notified[0].at - TARGET).toBeLessThanOrEqual(200)
  })

  it.each([
    ['ahead an hour past the target: notified, then on to tomorrow', TARGET - 30 * 60_000, 3_600_000, TARGET + 86_400_000, 1],
    ['back an hour after the target: to today again', TARGET + 30 * 60_000, -3_600_000, TARGET, 0],
  ])('meets a wall clock set %s within a second', async (_, start, shift, next, notifications) => {
    await startDaily(new Date(start + 400))
    vi.setSystemTime(Date.now() + shift)
    await vi.advanceTimersByTimeAsync(1000)
    const textAt = (moment: number) => '距离下班还剩' + countdownText(secondsUntil(next, moment))
    expect([textAt(Date.now()), textAt(Date.now() - 200)]).toContain(shown())
    expect(notified).toHaveLength(notifications)
  })
})
