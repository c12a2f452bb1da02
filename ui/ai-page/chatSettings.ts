// The service this page talks to, kept in this page's own storage: the
// program never sees it except in the requests that the user sends.
export interface ChatSettings {
  baseUrl: string
  apiKey: string
  model: string
}

const KEY = 'pell-ai-chat-settings'

export function loadSettings(): ChatSettings {
  const empty: ChatSettings = { baseUrl: '', apiKey: '', model: '' }
  try {
    const stored = JSON.parse(localStorage.getItem(KEY) ?? '{}') as Partial<ChatSettings>
    return {
      baseUrl: typeof stored.baseUrl === 'string' ? stored.baseUrl : '',
      apiKey: typeof stored.apiKey === 'string' ? stored.apiKey : '',
      model: typeof stored.model === 'string' ? stored.model : '',
    }
  } catch {
    return empty
  }
}

export function saveSettings(settings: ChatSettings): void {
  localStorage.setItem(KEY, JSON.stringify(settings))
}
