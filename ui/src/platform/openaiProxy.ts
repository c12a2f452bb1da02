// The host's relay to an OpenAI-compatible service.
import type { Channel } from './channel'
import { invoke } from './ipc'

export function openAiChatStream<E>(options: object, onEvent: Channel<E>): Promise<null> {
  return invoke<null>('plugin:openai-proxy|chat_stream', { options, onEvent })
}

export function openAiListModels(options: object): Promise<string[]> {
  return invoke<string[]>('plugin:openai-proxy|list_models', { options })
}
