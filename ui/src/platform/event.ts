// Global events: the host runs window.__pellIpc.event(name, payload) in every page
// that should see an event; listeners are kept and filtered here in the page.
import { invoke } from './ipc'

export interface PellEvent<T> {
  event: string
  payload: T
}

export type EventCallback<T> = (event: PellEvent<T>) => void
export type UnlistenFn = () => void

const listeners = new Map<string, Set<EventCallback<any>>>()

export function dispatchEvent(name: string, payload: unknown): void {
  const set = listeners.get(name)
  if (!set) return
  for (const handler of [...set]) {
    try {
      handler({ event: name, payload })
    } catch (error) {
      console.error(`event handler for ${name} failed`, error)
    }
  }
}

function addListener<T>(event: string, handler: EventCallback<T>): UnlistenFn {
  let set = listeners.get(event)
  if (!set) {
    set = new Set()
    listeners.set(event, set)
  }
  set.add(handler)
  return () => {
    set.delete(handler)
    if (set.size === 0) listeners.delete(event)
  }
}

export async function listen<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  return addListener(event, handler)
}

export async function once<T = unknown>(event: string, handler: EventCallback<T>): Promise<UnlistenFn> {
  const unlisten = addListener<T>(event, (e) => {
    unlisten()
    handler(e)
  })
  return unlisten
}

// To every window's page, this one included.
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null })
}

// To the page of the window with this label.
export async function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null })
}
