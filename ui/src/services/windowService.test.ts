// The helpers' own bookkeeping (opening flags, delayed closes, destroy events)
// over a transport that keeps a list of windows; real windows are covered end to end.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import '@/platform'
import { closeWindow, openWindow, toggleWindow } from './windowService'

interface FakeWindow {
  visible: boolean
  minimized: boolean
  focused: boolean
}

let windows: Map<string, FakeWindow>
let log: string[]

function answer(identifier: string, args: Record<string, any>): unknown {
  const win = windows.get(args.label)
  switch (identifier) {
    case 'plugin:window|get_all_windows':
      return [...windows.keys()]
    case 'plugin:webview|create_webview_window':
      windows.set(args.options.label, { visible: args.options.visible !== false, minimized: false, focused: true })
      return null
    case 'plugin:event|emit':
      // Events come back to every page, this one included.
      setTimeout(() => window.__pellIpc!.event(args.event, args.payload), 0)
      return null
    case 'plugin:window|destroy':
      windows.delete(args.label)
      return null
    case 'plugin:window|is_visible':
      return win!.visible
    case 'plugin:window|is_minimized':
      return win!.minimized
    case 'plugin:window|is_focused':
      return win!.focused
    case 'plugin:window|show':
      win!.visible = true
      return null
    case 'plugin:window|hide':
      win!.visible = false
      return null
    case 'plugin:window|set_focus':
      win!.focused = true
      return null
    case 'plugin:window|unminimize':
      win!.minimized = false
      return null
    default:
      throw new Error(`unexpected ${identifier}`)
  }
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] })
  windows = new Map([['main', { visible: true, minimized: false, focused: true }]])
  log = []
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const identifier = decodeURIComponent(url.split('/__ipc__/')[1])
    const args = JSON.parse(String(init.body))
    log.push(identifier === 'plugin:event|emit' ? `emit ${args.event}` : identifier.split('|')[1])
    return new Response(JSON.stringify(answer(identifier, args)), { status: 200 })
  })
})
afterEach(() => {
  vi.unstubAllGlobals()
  vi.useRealTimers()
})

const creations = () => log.filter((entry) => entry === 'create_webview_window').length

describe('openWindow', () => {
  it('creates a window once for two calls, then shows the existing one', async () => {
    const onCreated = vi.fn()
    await Promise.all([openWindow('ai', {}, { onCreated }), openWindow('ai', {}, { onCreated })])
    await vi.runAllTimersAsync()
    expect(creations()).toBe(1)
    expect(onCreated).toHaveBeenCalledOnce()
    windows.get('ai')!.visible = false
    await openWindow('ai', {}, { onCreated })
    expect(creations()).toBe(1)
    expect(windows.get('ai')!.visible).toBe(true)
  })

  it('runs onDestroy in the opening page when the window is closed', async () => {
    const onDestroy = vi.fn()
    await openWindow('setting', {}, { onDestroy })
    await vi.runAllTimersAsync()
    await closeWindow('setting')
    await vi.runAllTimersAsync()
    expect(onDestroy).toHaveBeenCalledOnce()
    expect(windows.has('setting')).toBe(false)
    expect(log.slice(-2)).toEqual(['emit destroy-window:setting', 'destroy'])
  })

  it('calls onError when the shell refuses the window', async () => {
    vi.stubGlobal('fetch', async (url: string) =>
      decodeURIComponent(url).includes('create_webview_window')
        ? new Response('"window labels must be non-empty"', { status: 400 })
        : new Response('["main"]', { status: 200 }),
    )
    const onError = vi.fn()
    await openWindow('bad label', {}, { onError })
    await vi.runAllTimersAsync()
    expect(onError).toHaveBeenCalledWith('window labels must be non-empty')
  })
})

describe('closeWindow with a delay', () => {
  it('hides now and destroys after the delay', async () => {
    await openWindow('draft', {})
    await closeWindow('draft', 5000)
    expect(windows.get('draft')!.visible).toBe(false)
    await vi.advanceTimersByTimeAsync(4999)
    expect(windows.has('draft')).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    await vi.runAllTimersAsync()
    expect(windows.has('draft')).toBe(false)
  })

  it('is cancelled by openWindow of the same label, which shows the window again', async () => {
    await openWindow('mini', {})
    await closeWindow('mini', 5000)
    await vi.advanceTimersByTimeAsync(2000)
    await openWindow('mini', {})
    await vi.advanceTimersByTimeAsync(10000)
    expect(windows.get('mini')).toMatchObject({ visible: true })
    expect(creations()).toBe(1)
  })

  it('does nothing for a label without a window', async () => {
    await closeWindow('overview', 5000)
    expect(log).toEqual(['get_all_windows'])
  })
})

describe('toggleWindow', () => {
  it.each([
    ['visible and focused: hidden', { visible: true, minimized: false, focused: true }, { visible: false }],
    ['hidden: shown', { visible: false, minimized: false, focused: false }, { visible: true, focused: true }],
    ['minimised: restored', { visible: true, minimized: true, focused: true }, { minimized: false, visible: true }],
    ['unfocused: focused', { visible: true, minimized: false, focused: false }, { focused: true, visible: true }],
  ])('%s', async (_name, state, expected) => {
    windows.set('main', { ...state })
    await toggleWindow('main')
    expect(windows.get('main')).toMatchObject(expected)
  })
})
