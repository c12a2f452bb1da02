// Messages to and from the AI window that frames this page: {code, data}
// objects, accepted only from the parent window at the program's origin.
export const PROGRAM_ORIGIN = 'pell://localhost'

export interface BridgeMessage {
  code: string
  data?: unknown
}

type Listener = (data: unknown) => void

const listeners = new Map<string, Set<Listener>>()
let nextRequest = 1

export function send(code: string, data?: unknown): void {
  if (window.parent === window) return
  window.parent.postMessage({ code, data }, PROGRAM_ORIGIN)
}

export function on(code: string, listener: Listener): () => void {
  const set = listeners.get(code) ?? new Set<Listener>()
  listeners.set(code, set)
  set.add(listener)
  return () => set.delete(listener)
}

// A request id of this page, told apart from every other one in flight.
export function newRequestId(): string {
  return `r${Date.now().toString(36)}-${nextRequest++}`
}

const hasRequestId = (data: unknown, id: string) =>
  typeof data === 'object' && data !== null && (data as { requestId?: unknown }).requestId === id

// Listens to several codes for one request; `stop` removes them all.
export function onRequest(id: string, handlers: Record<string, (data: Record<string, unknown>) => void>): () => void {
  const offs = Object.entries(handlers).map(([code, handler]) =>
    on(code, (data) => {
      if (hasRequestId(data, id)) handler(data as Record<string, unknown>)
    }),
  )
  return () => offs.forEach((off) => off())
}

window.addEventListener('message', (event: MessageEvent) => {
  if (event.source !== window.parent || event.origin !== PROGRAM_ORIGIN) return
  const message = event.data as Partial<BridgeMessage> | null
  if (typeof message !== 'object' || message === null || typeof message.code !== 'string') return
  for (const listener of listeners.get(message.code) ?? []) listener(message.data)
})
