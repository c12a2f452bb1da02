// Chat answers and model lists through the AI window's relay.
import { newRequestId, onRequest, send } from './programBridge'
import type { ChatSettings } from './chatSettings'

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant'
  content: string
}

export interface StreamHandlers {
  onDelta: (content: string) => void
  onEnd: () => void
  onError: (message: string) => void
}

export function streamChat(settings: ChatSettings, messages: ChatMessage[], handlers: StreamHandlers): void {
  const requestId = newRequestId()
  const stop = onRequest(requestId, {
    'openai-chat-delta': (data) => handlers.onDelta(typeof data.content === 'string' ? data.content : ''),
    'openai-chat-end': () => {
      stop()
      handlers.onEnd()
    },
    'openai-chat-error': (data) => {
      stop()
      handlers.onError(String(data.message ?? ''))
    },
  })
  send('openai-chat-stream', {
    requestId,
    openAiBaseUrl: settings.baseUrl,
    openAiApiKey: settings.apiKey,
    model: settings.model,
    messages,
  })
}

export function fetchModels(settings: ChatSettings): Promise<string[]> {
  const requestId = newRequestId()
  return new Promise((resolve, reject) => {
    const stop = onRequest(requestId, {
      'openai-list-models-success': (data) => {
        stop()
        resolve(Array.isArray(data.models) ? data.models.filter((m): m is string => typeof m === 'string') : [])
      },
      'openai-list-models-error': (data) => {
        stop()
        reject(String(data.message ?? ''))
      },
    })
    send('openai-list-models', { requestId, openAiBaseUrl: settings.baseUrl, openAiApiKey: settings.apiKey })
  })
}
