import { describe, expect, it, vi } from 'vitest'
import { createAiBridge, type AiBridgeDeps } from './aiBridge'
import type { ChatStreamHandlers } from '@/services/openaiProxy'

const ORIGIN = 'https://ai.example'

function setup(overrides: Partial<AiBridgeDeps> = {}) {
  const posted: Array<{ code: string; data: unknown }> = []
  const frame = { postMessage: vi.fn((message: { code: string; data: unknown }, origin: string) => {
    expect(origin).toBe(ORIGIN)
    posted.push(message)
  }) }
  let chat: { options: unknown; handlers: ChatStreamHandlers; settle: (error?: string) => void } | null = null
  const deps: AiBridgeDeps = {
    origin: ORIGIN,
    frameWindow: () => frame as unknown as Window,
    mode: () => 'dark',
    chatStream: (options, handlers) =>
      new Promise((resolve, reject) => {
        chat = { options, handlers, settle: (error) => (error === undefined ? resolve(null) : reject(error)) }
      }),
    listModels: vi.fn(async () => ['m1', 'm2']),
    showToast: vi.fn(),
    selectTodos: vi.fn(async () => [{ id: 'a' }]),
    ...overrides,
  }
  const bridge = createAiBridge(deps)
  const receive = (data: unknown, source: unknown = frame, origin = ORIGIN) =>
    bridge.receive({ data, source, origin } as unknown as MessageEvent)
  return { bridge, deps, posted, frame, receive, chat: () => chat! }
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('AI bridge', () => {
  it('answers every ready message with the colour mode', () => {
    const { receive, posted } = setup()
    receive({ code: 'frontend-ai-view-ready' })
    receive({ code: 'frontend-ai-view-ready', data: 'ignored' })
    expect(posted).toEqual([
      { code: 'use-mode', data: 'dark' },
      { code: 'use-mode', data: 'dark' },
    ])
  })

  it.each([
    ['another origin', { code: 'frontend-ai-view-ready' }, 'frame', 'https://evil.example'],
    ['another window', { code: 'frontend-ai-view-ready' }, 'other', ORIGIN],
    ['an unknown code', { code: 'run-script', data: 'alert(1)' }, 'frame', ORIGIN],
    ['an inherited name as code', { code: 'constructor' }, 'frame', ORIGIN],
    ['no code', { data: 1 }, 'frame', ORIGIN],
    ['a code that is no text', { code: 42 }, 'frame', ORIGIN],
    ['a text instead of an object', 'frontend-ai-view-ready', 'frame', ORIGIN],
    ['null', null, 'frame', ORIGIN],
    ['an array', [{ code: 'frontend-ai-view-ready' }], 'frame', ORIGIN],
    ['chat data that is no object', { code: 'openai-chat-stream', data: 'x' }, 'frame', ORIGIN],
    ['model data that is null', { code: 'openai-list-models', data: null }, 'frame', ORIGIN],
  ])('ignores %s without error', (_, data, source, origin) => {
    const { receive, posted, deps, frame } = setup()
    expect(() => receive(data, source === 'frame' ? frame : {}, origin)).not.toThrow()
    expect(posted).toEqual([])
    expect(deps.listModels).not.toHaveBeenCalled()
  })

  it('drops what it would post while there is no frame', () => {
    const { frame } = setup()
    const bridge = createAiBridge({ ...setup().deps, frameWindow: () => null })
    bridge.post('use-mode', 'light')
    expect(frame.postMessage).not.toHaveBeenCalled()
  })

  it.each([
    ['a plain toast', { message: '已保存', type: 'success', duration: 3000 }, { message: '已保存', type: 'success', duration: 3000 }],
    ['markup stays text', { message: '<img src=x onerror=alert(1)>' }, { message: '<img src=x onerror=alert(1)>' }],
    ['a bad duration is left to the default', { message: 'm', duration: 'long' }, { message: 'm' }],
    ['a negative duration too', { message: 'm', duration: -5 }, { message: 'm' }],
  ])('shows %s', (_, data, expected) => {
    const { receive, deps, posted } = setup()
    receive({ code: 'show-toast', data })
    expect(deps.showToast).toHaveBeenCalledWith(expected)
    expect(posted).toEqual([])
  })

  it.each([
    ['an unknown type', { message: 'm', type: 'html' }],
    ['no message', { type: 'info' }],
    ['an empty message', { message: '' }],
    ['a message that is no text', { message: { toString: 'x' } }],
    ['no data', undefined],
  ])('shows no toast for %s', (_, data) => {
    const { receive, deps } = setup()
    receive({ code: 'show-toast', data })
    expect(deps.showToast).not.toHaveBeenCalled()
  })

  it('relays a chat stream with its request id, and passes missing fields on as missing', async () => {
    const { receive, posted, chat } = setup()
    receive({ code: 'openai-chat-stream', data: { requestId: { n: 7 }, openAiBaseUrl: 'u', model: 'm', messages: [], extra: 1 } })
    expect(chat().options).toEqual({ openAiBaseUrl: 'u', openAiApiKey: undefined, model: 'm', messages: [] })
    chat().handlers.onStarted?.()
    chat().handlers.onDelta?.('你')
    chat().handlers.onDelta?.('好')
    chat().handlers.onEnd?.()
    chat().settle()
    await flush()
    expect(posted).toEqual([
      { code: 'openai-chat-started', data: { requestId: { n: 7 } } },
      { code: 'openai-chat-delta', data: { requestId: { n: 7 }, content: '你' } },
      { code: 'openai-chat-delta', data: { requestId: { n: 7 }, content: '好' } },
      { code: 'openai-chat-end', data: { requestId: { n: 7 } } },
    ])
  })

  it('answers a chat the relay refuses before any event with the refusal text', async () => {
    const { receive, posted, chat } = setup()
    receive({ code: 'openai-chat-stream', data: { requestId: 'r1' } })
    chat().settle('invalid args `options` for command `chat_stream`: missing field `openAiBaseUrl`')
    await flush()
    expect(posted).toEqual([
      { code: 'openai-chat-error', data: { requestId: 'r1', message: 'invalid args `options` for command `chat_stream`: missing field `openAiBaseUrl`' } },
    ])
  })

  it('sends one error when both the error event and the rejection come, in either order', async () => {
    for (const eventFirst of [true, false]) {
      const { receive, posted, chat } = setup()
      receive({ code: 'openai-chat-stream', data: { requestId: 'r' } })
      chat().handlers.onStarted?.()
      if (eventFirst) chat().handlers.onError?.('stream failed: Stream ended')
      chat().settle('stream failed: Stream ended')
      await flush()
      chat().handlers.onError?.('stream failed: Stream ended')
      chat().handlers.onDelta?.('late')
      expect(posted.map((m) => m.code)).toEqual(['openai-chat-started', 'openai-chat-error'])
    }
  })

  it('answers model lists and their failures with the request id', async () => {
    const listModels = vi.fn().mockResolvedValueOnce(['a', 'b']).mockRejectedValueOnce('http error: refused')
    const { receive, posted } = setup({ listModels })
    receive({ code: 'openai-list-models', data: { requestId: 1, openAiBaseUrl: 'u', openAiApiKey: 'k' } })
    receive({ code: 'openai-list-models', data: { requestId: 2 } })
    await flush()
    expect(listModels.mock.calls).toEqual([[{ openAiBaseUrl: 'u', openAiApiKey: 'k' }], [{ openAiBaseUrl: undefined, openAiApiKey: undefined }]])
    expect(posted).toEqual([
      { code: 'openai-list-models-success', data: { requestId: 1, models: ['a', 'b'] } },
      { code: 'openai-list-models-error', data: { requestId: 2, message: 'http error: refused' } },
    ])
  })

  it('posts the chosen to-dos, and nothing after a cancel', async () => {
    const selectTodos = vi.fn().mockResolvedValueOnce([{ id: 'x' }]).mockResolvedValueOnce(null)
    const { receive, posted } = setup({ selectTodos })
    receive({ code: 'frontend-ai-view-select-todos' })
    await flush()
    receive({ code: 'frontend-ai-view-select-todos' })
    await flush()
    expect(posted).toEqual([{ code: 'select-todos', data: { todos: [{ id: 'x' }] } }])
  })
})
