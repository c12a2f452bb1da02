// The page's update flow over a transport that plays the host's updater; the
// real host, feed and package are covered end to end.
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { flushPromises } from '@vue/test-utils'
import { setTransport } from '@/platform'
import { checkForceUpdate, checkUpdate, installUpdate } from './updater'

const UPDATE = { rid: 7, currentVersion: '0.2.0', version: '0.3.0', date: null, body: null, rawJson: {} }

let calls: Array<[string, Record<string, unknown>]>
let feed: typeof UPDATE | null
let installFails: boolean

beforeEach(() => {
  calls = []
  feed = UPDATE
  installFails = false
  setTransport(async (identifier, args) => {
    calls.push([identifier, JSON.parse(JSON.stringify(args))])
    if (identifier === 'plugin:updater|check') return feed
    if (identifier === 'plugin:updater|download_and_install' && installFails) throw 'network down'
    if (identifier === 'plugin:app|version') return '0.2.0'
    if (identifier === 'plugin:store|get') return [null, false] // a setting not stored
    return null
  })
})

afterEach(() => {
  setTransport(null)
  document.body.innerHTML = ''
})

const names = () => calls.map(([identifier]) => identifier)

describe('installUpdate', () => {
  it('checks again, installs the found update through a channel and restarts', async () => {
    await installUpdate()
    expect(names()).toEqual(['plugin:updater|check', 'plugin:updater|download_and_install', 'plugin:process|restart'])
    expect(calls[1][1]).toEqual({ onEvent: expect.stringMatching(/^__CHANNEL__:\d+$/), rid: 7 })
  })

  it('does nothing without an update and passes a failure on', async () => {
    feed = null
    await installUpdate()
    expect(names()).toEqual(['plugin:updater|check'])
    feed = UPDATE
    installFails = true
    await expect(installUpdate()).rejects.toBe('network down')
    expect(names()).not.toContain('plugin:process|restart')
  })
})

describe('checkUpdate', () => {
  it('mounts one offer per update found and answers the update', async () => {
    await expect(checkUpdate()).resolves.toEqual(UPDATE)
    await checkUpdate()
    await flushPromises()
    expect(document.querySelectorAll('.updater-container')).toHaveLength(2)
    expect(document.body.textContent).toContain('检测到新版本，是否立即更新？')
    feed = null
    await expect(checkUpdate()).resolves.toBeNull()
    expect(document.querySelectorAll('.updater-container')).toHaveLength(2)
  })

  it('"取消" removes the offer and its container', async () => {
    await checkUpdate()
    await flushPromises()
    const cancel = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === '取消')!
    cancel.click()
    await flushPromises()
    expect(document.querySelectorAll('.updater-container')).toHaveLength(0)
  })
})

describe('checkForceUpdate', () => {
  it.each([
    [undefined, 0],
    ['', 0],
    ['0.2.0-beta.1', 0],
    ['0.2.0', 0],
    ['0.3.0', 1],
  ])('a lowest version of %s mounts %i blocking dialogs', async (lowest, count) => {
    await checkForceUpdate(lowest)
    await flushPromises()
    expect(document.querySelectorAll('.force-updater-container')).toHaveLength(count)
  })

  it('shows both versions, then the failure and no update button once an install fails', async () => {
    installFails = true
    await checkForceUpdate('0.3.0')
    await flushPromises()
    expect(document.querySelector('.current-version')?.textContent).toBe('v0.2.0')
    expect(document.querySelector('.min-version')?.textContent).toBe('v0.3.0')
    const update = [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === '立即更新')!
    update.click()
    await flushPromises()
    expect(document.body.textContent).toContain('更新失败')
    expect(document.body.textContent).toContain('网络错误')
    expect([...document.querySelectorAll('button')].map((b) => b.textContent?.trim())).toEqual(['退出应用'])
  })

  it('says no version is available when the feed has none, and quits with code 1', async () => {
    await checkForceUpdate('0.3.0')
    await flushPromises()
    feed = null
    const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!
    button('立即更新').click()
    await flushPromises()
    expect(document.body.textContent).toContain('无可用版本')
    button('退出应用').click()
    await flushPromises()
    expect(calls.at(-1)).toEqual(['plugin:process|exit', { code: 1 }])
  })
})
