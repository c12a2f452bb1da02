import { describe, expect, it, vi } from 'vitest'
import {
  CONSOLE_LINES_PER_MINUTE,
  CONSOLE_TEXT_MAX,
  consoleAllowance,
  consoleText,
  forwardConsole,
  type ConsoleTarget,
} from './consoleForwarding'

describe('consoleText', () => {
  it.each<[string, unknown[], RegExp | string]>([
    ['texts and numbers joined by blanks', ['加载失败', 3], '加载失败 3'],
    ['an object as JSON', ['state', { a: 1 }], 'state {"a":1}'],
    ['a cyclic object as its text', [(() => { const o: Record<string, unknown> = {}; o.self = o; return o })()], '[object Object]'],
    ['undefined', [undefined], 'undefined'],
    ['an error with its stack', [new TypeError('x is not a function')], /^TypeError: x is not a function[\s\S]*consoleForwarding/],
  ])('%s', (_, args, expected) => {
    const text = consoleText(args)
    if (typeof expected === 'string') expect(text).toBe(expected)
    else expect(text).toMatch(expected)
  })

  it('is cut to its bound', () => {
    const text = consoleText(['x'.repeat(CONSOLE_TEXT_MAX * 3)])
    expect(text).toHaveLength(CONSOLE_TEXT_MAX + 1)
    expect(text.endsWith('…')).toBe(true)
  })
})

describe('consoleAllowance', () => {
  it('lets a minute’s share through, then says how many were dropped', () => {
    let now = 0
    const allow = consoleAllowance(() => now)
    for (let i = 0; i < CONSOLE_LINES_PER_MINUTE; i++) expect(allow()).toEqual({ allowed: true, dropped: 0 })
    expect(allow()).toEqual({ allowed: false, dropped: 0 })
    expect(allow()).toEqual({ allowed: false, dropped: 0 })
    now = 60_000
    expect(allow()).toEqual({ allowed: true, dropped: 2 })
    expect(allow()).toEqual({ allowed: true, dropped: 0 })
  })
})

describe('forwardConsole', () => {
  it('copies errors, warnings, uncaught errors and rejections, and keeps the console’s own output', async () => {
    const own = { error: vi.fn(), warn: vi.fn() }
    const target = Object.assign(new EventTarget(), { console: { ...own } }) as unknown as ConsoleTarget & EventTarget
    const write = vi.fn(() => Promise.resolve())
    forwardConsole(target, write)

    target.console.error('保存失败', new Error('disk full'))
    target.console.warn('slow')
    const uncaught = Object.assign(new Event('error'), { error: new Error('boom'), filename: 'pell://localhost/a.js', lineno: 3, colno: 7 })
    target.dispatchEvent(uncaught)
    target.dispatchEvent(Object.assign(new Event('unhandledrejection'), { reason: 'no answer' }))

    expect(own.error).toHaveBeenCalledWith('保存失败', expect.any(Error))
    expect(own.warn).toHaveBeenCalledWith('slow')
    const calls = write.mock.calls as unknown as Array<[string, string]>
    expect(calls.map(([level]) => level)).toEqual(['error', 'warn', 'error', 'error'])
    expect(calls[0][1]).toMatch(/^保存失败 Error: disk full/)
    expect(calls[1][1]).toBe('slow')
    expect(calls[2][1]).toMatch(/^uncaught Error: boom[\s\S]*\(pell:\/\/localhost\/a\.js:3:7\)$/)
    expect(calls[3][1]).toBe('unhandled rejection no answer')
  })

  it('stays silent when the host cannot be reached', async () => {
    const own = { error: vi.fn(), warn: vi.fn() }
    const target = Object.assign(new EventTarget(), { console: { ...own } }) as unknown as ConsoleTarget
    const write = vi.fn(() => Promise.reject(new Error('no host')))
    forwardConsole(target, write)
    target.console.error('x')
    await Promise.resolve()
    await Promise.resolve()
    expect(own.error).toHaveBeenCalledTimes(1)
    expect(write).toHaveBeenCalledTimes(1)
  })
})
