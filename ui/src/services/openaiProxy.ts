// The host's relay to an OpenAI-compatible service: streamed chat answers and
// the model list, with the base URL and key the caller gives each time.
import { Channel, openAiChatStream, openAiListModels } from '@/platform'

export interface ModelsOptions {
  openAiBaseUrl: unknown
  openAiApiKey: unknown
}

export interface ChatStreamOptions extends ModelsOptions {
  model: unknown
  messages: unknown
}

export interface ChatStreamHandlers {
  onStarted?: () => void
  onDelta?: (content: string) => void
  onEnd?: () => void
  onError?: (message: string) => void
}

type ChatStreamEvent =
  | { event: 'started' }
  | { event: 'delta'; data: { content: string } }
  | { event: 'end' }
  | { event: 'error'; data: { message: string } }

// Resolves with null after a normal end, rejects with the error text. The
// channel closes after its last event (end or error).
export function chatStream(options: ChatStreamOptions, handlers: ChatStreamHandlers = {}): Promise<null> {
  const channel = new Channel<ChatStreamEvent>((message) => {
    switch (message?.event) {
      case 'started':
        return handlers.onStarted?.()
      case 'delta':
        return handlers.onDelta?.(message.data?.content)
      case 'end':
        channel.close()
        return handlers.onEnd?.()
      case 'error':
        channel.close()
        return handlers.onError?.(message.data?.message)
    }
  })
  return openAiChatStream(options, channel)
}

export function listModels(options: ModelsOptions): Promise<string[]> {
  return openAiListModels(options)
}
