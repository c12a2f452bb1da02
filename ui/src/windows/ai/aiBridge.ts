// The AI window's side of the framed page's messages: {code, data} objects,
// accepted only from the frame's window at the AI page's origin, answered
// only to that origin. What the page sends is data: nothing of it runs or
// renders as markup, and a message of any other shape is dropped.
import type { ChatStreamHandlers, ChatStreamOptions, ModelsOptions } from '@/services/openaiProxy'
import type { ToastOptions } from '@/services/toast'
import type { ColorModeName } from '@/services/aiPage'

export interface AiBridgeDeps {
  origin: string
  // The frame's window while the frame exists (the URL is built and the web view online).
  frameWindow: () => Window | null
  mode: () => ColorModeName
  chatStream: (options: ChatStreamOptions, handlers: ChatStreamHandlers) => Promise<unknown>
  listModels: (options: ModelsOptions) => Promise<string[]>
  showToast: (options: ToastOptions) => void
  // Asks the user for a range; the records of it, or null when cancelled.
  selectTodos: () => Promise<unknown[] | null>
}

type Data = Record<string, unknown>
const TOAST_TYPES = new Set(['info', 'success', 'error'])

const isObject = (value: unknown): value is Data => typeof value === 'object' && value !== null && !Array.isArray(value)
const errorText = (error: unknown) => (typeof error === 'string' ? error : error instanceof Error ? error.message : String(error))

export function createAiBridge(deps: AiBridgeDeps) {
  // Dropped while there is no frame; the target origin makes the browser drop
  // it too when the frame has left the AI page's origin.
  function post(code: string, data: unknown): void {
    const frame = deps.frameWindow()
    if (!frame) return
    try {
      frame.postMessage({ code, data }, deps.origin)
    } catch (error) {
      console.warn(`posting "${code}" to the AI page failed`, error)
    }
  }

  function showToast(data: unknown): void {
    if (!isObject(data) || typeof data.message !== 'string' || data.message === '') return
    if (data.type !== undefined && !(typeof data.type === 'string' && TOAST_TYPES.has(data.type))) return
    const toast: ToastOptions = { message: data.message }
    if (typeof data.type === 'string') toast.type = data.type
    if (typeof data.duration === 'number' && Number.isFinite(data.duration) && data.duration > 0) toast.duration = data.duration
    deps.showToast(toast)
  }

  // Exactly one of end and error reaches the page per request. A call the
  // relay refuses before any event (its options do not decode) has only the
  // rejection, so the rejection's text stands in for the error event.
  function chat(data: Data): void {
    const { requestId, openAiBaseUrl, openAiApiKey, model, messages } = data
    let finished = false
    const live = <A extends unknown[]>(action: (...args: A) => void) => (...args: A) => {
      if (!finished) action(...args)
    }
    const handlers: ChatStreamHandlers = {
      onStarted: live(() => post('openai-chat-started', { requestId })),
      onDelta: live((content: string) => post('openai-chat-delta', { requestId, content })),
      onEnd: live(() => {
        finished = true
        post('openai-chat-end', { requestId })
      }),
      onError: live((message: string) => {
        finished = true
        post('openai-chat-error', { requestId, message })
      }),
    }
    deps.chatStream({ openAiBaseUrl, openAiApiKey, model, messages }, handlers).catch((error) => handlers.onError?.(errorText(error)))
  }

  function models(data: Data): void {
    const { requestId, openAiBaseUrl, openAiApiKey } = data
    deps.listModels({ openAiBaseUrl, openAiApiKey }).then(
      (list) => post('openai-list-models-success', { requestId, models: list }),
      (error) => post('openai-list-models-error', { requestId, message: errorText(error) }),
    )
  }

  async function selectTodos(): Promise<void> {
    const todos = await deps.selectTodos()
    if (todos) post('select-todos', { todos })
  }

  const handlers: Record<string, (data: unknown) => void> = {
    'frontend-ai-view-ready': () => post('use-mode', deps.mode()),
    'frontend-ai-view-select-todos': () => {
      selectTodos().catch((error) => console.error('selecting to-dos for the AI page failed', error))
    },
    'show-toast': showToast,
    'openai-chat-stream': (data) => isObject(data) && chat(data),
    'openai-list-models': (data) => isObject(data) && models(data),
  }

  function receive(event: MessageEvent): void {
    const frame = deps.frameWindow()
    if (!frame || event.source !== frame || event.origin !== deps.origin) return
    const message = event.data
    if (!isObject(message) || typeof message.code !== 'string') return
    if (!Object.hasOwn(handlers, message.code)) return
    handlers[message.code](message.data)
  }

  return { receive, post }
}
