// The focus timer's length field on the real SQL service: lengths from one minute on
// restart the run and are stored; anything below, or no number, is refused and
// nothing is stored. Runs when the run has a SQL bridge (test-support/README.md).
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import { dbService } from '@/services/dbService'
import { useSqlBridge } from '../../../test-support/sqlBridge'
import TomatoClock from './TomatoClock.vue'
import { HOST_WAIT } from '../../../test-support/waiting'

// The stored text itself: "150", not "150.0".
const storedLength = async () =>
  (await dbService.db.select<{ value: string }>("SELECT value FROM settings WHERE key = 'tomatoClock.initialTime'")).map(
    (row) => row.value,
  )

const clockText = () => document.querySelector('#tomato-clock span')?.textContent ?? ''
const field = () => document.querySelector<HTMLInputElement>('input[type="number"]')
const confirmButton = () => [...document.querySelectorAll('button')].find((button) => button.textContent?.trim() === '确定')

async function settle(): Promise<void> {
  for (let i = 0; i < 4; i++) {
    await flushPromises()
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

// Starts a run of the default 25 minutes and opens the length popover.
async function runningWithPopover(): Promise<VueWrapper> {
  const wrapper = mount(TomatoClock, { attachTo: document.body })
  await settle()
  await wrapper.find('#tomato-clock').trigger('click')
  await vi.waitFor(() => expect(clockText()).toMatch(/^2[45]:\d\d$/), HOST_WAIT)
  await wrapper.find('#tomato-clock').trigger('click')
  await vi.waitFor(() => expect(field()).not.toBeNull(), HOST_WAIT)
  return wrapper
}

async function confirmMinutes(text: string): Promise<void> {
  const input = field()!
  input.value = text
  input.dispatchEvent(new Event('input'))
  await flushPromises()
  confirmButton()!.click()
  await settle()
}

describe('focus timer length on the real SQL service', () => {
  const bridge = useSqlBridge()
  beforeEach(async () => {
    await bridge.reset()
    setActivePinia(createPinia())
    document.body.innerHTML = ''
  })

  it.each(['0.1', '0', '0.99', '-5', '', 'e'])('refuses %j: the run goes on, the popover stays, nothing is stored', async (text) => {
    const wrapper = await runningWithPopover()
    await confirmMinutes(text)
    expect(clockText()).toMatch(/^2[45]:\d\d$/)
    expect(field()).not.toBeNull()
    expect(await storedLength()).toEqual([])
    wrapper.unmount()
  })

  it.each([
    ['1', '01:00', '60'],
    ['2.5', '02:30', '150'],
    ['1.1', '01:06', '66'],
  ])('takes %j: the run starts over at %s and %s seconds are stored', async (text, shown, seconds) => {
    const wrapper = await runningWithPopover()
    await confirmMinutes(text)
    await vi.waitFor(() => {
      expect(clockText()).toBe(shown)
      expect(field()).toBeNull()
    }, HOST_WAIT)
    await vi.waitFor(async () => expect(await storedLength()).toEqual([seconds]), HOST_WAIT)
    wrapper.unmount()
  })
})
