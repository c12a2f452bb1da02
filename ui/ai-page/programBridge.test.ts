import { afterEach, describe, expect, it, vi } from 'vitest'
import { on, onRequest, PROGRAM_ORIGIN } from './programBridge'

// In the tests the page is its own parent, so the parent's messages come from `window`.
function deliver(data: unknown, origin = PROGRAM_ORIGIN, source: unknown = window.parent) {
  window.dispatchEvent(new MessageEvent('message', { data, origin, source: source as Window }))
}

const offs: Array<() => void> = []
afterEach(() => offs.splice(0).forEach((off) => off()))

describe('the chat page side of the messages', () => {
  it('takes messages from its parent at the program origin only', () => {
    const seen = vi.fn()
    offs.push(on('use-mode', seen))
    deliver({ code: 'use-mode', data: 'dark' })
    deliver({ code: 'use-mode', data: 'evil' }, 'https://evil.example')
    deliver({ code: 'use-mode', data: 'other' }, PROGRAM_ORIGIN, null)
    deliver('use-mode')
    deliver({ code: 7 })
    expect(seen.mock.calls).toEqual([['dark']])
  })

  it('tells requests apart by their id', () => {
    const first = vi.fn()
    const second = vi.fn()
    offs.push(onRequest('a', { 'openai-chat-delta': (data) => first(data.content) }))
    offs.push(onRequest('b', { 'openai-chat-delta': (data) => second(data.content) }))
    deliver({ code: 'openai-chat-delta', data: { requestId: 'b', content: 'B1' } })
    deliver({ code: 'openai-chat-delta', data: { requestId: 'a', content: 'A1' } })
    deliver({ code: 'openai-chat-delta', data: null })
    deliver({ code: 'openai-chat-delta', data: { requestId: 'b', content: 'B2' } })
    expect(first.mock.calls).toEqual([['A1']])
    expect(second.mock.calls).toEqual([['B1'], ['B2']])
  })
})
