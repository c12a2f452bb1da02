import { afterEach, describe, expect, it, vi } from 'vitest'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { createPinia, setActivePinia } from 'pinia'
import AboutDialog from './AboutDialog.vue'

let wrapper: VueWrapper | undefined

// The dialog's text and its buttons' labels, for a build with `addresses`.
async function openAbout(addresses: Record<string, string>) {
  for (const [name, value] of Object.entries(addresses)) vi.stubEnv(name, value)
  // The version and the data directory are asked of the host; none runs here.
  vi.stubGlobal('fetch', async () => new Response('"0.2.0"', { status: 200 }))
  const pinia = createPinia()
  setActivePinia(pinia)
  wrapper = mount(AboutDialog, { attachTo: document.body, global: { plugins: [pinia] } })
  ;(wrapper.vm as unknown as { open: () => void }).open()
  await flushPromises()
  const dialog = document.body.querySelector('[data-testid="about-dialog"]')!
  return {
    text: dialog.textContent ?? '',
    buttons: [...dialog.querySelectorAll('button')].map((button) => button.textContent?.trim()),
    links: [...dialog.querySelectorAll('a')].map((link) => link.textContent?.trim()),
  }
}

afterEach(() => {
  wrapper?.unmount()
  vi.unstubAllEnvs()
  vi.unstubAllGlobals()
  document.body.innerHTML = ''
})

const SITE = 'https://pell.example/'
const FEEDBACK = 'https://pell.example/feedback'
const TIPS = 'https://pell.example/tips'

describe('the About dialog shows only what has an address', () => {
  it.each([
    ['every address', { VITE_PRODUCT_SITE_URL: SITE, VITE_FEEDBACK_URL: FEEDBACK, VITE_USAGE_TIPS_URL: TIPS }, true, ['意见反馈', '使用技巧']],
    ['the feedback form alone', { VITE_PRODUCT_SITE_URL: '', VITE_FEEDBACK_URL: FEEDBACK, VITE_USAGE_TIPS_URL: '' }, false, ['意见反馈']],
    ['no address', { VITE_PRODUCT_SITE_URL: '', VITE_FEEDBACK_URL: '', VITE_USAGE_TIPS_URL: '' }, false, []],
  ])('%s', async (_, addresses, site, buttons) => {
    const shown = await openAbout(addresses)
    expect(shown.text).toContain('Pell 待办')
    expect(shown.text).toContain('版本：0.2.0')
    expect(shown.text).toContain('赞赏')
    expect(shown.text).toContain('你的支持是我最大的动力')
    expect(shown.text.includes('官网：')).toBe(site)
    expect(shown.links).toEqual(site ? [SITE] : [])
    expect(shown.buttons).toEqual(buttons)
  })
})
