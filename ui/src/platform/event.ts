// Global events: the host runs window.__pellIpc.event(name, payload) in every page
// that should see an event; listeners are kept and filtered here in the page.
// A listener with a `target` follows the events meant for another window (its
// moves, say): the host holds that subscription and sends them on a channel.
// Names and payloads come from the one table of the page's events
// (events.ts), which fills in `PellEvents` below.
import { Channel } from './channel'
import { invoke } from './ipc'

// Every event's name and payload. Empty here: the page's table of events adds
// its entries (declaration merging), so the platform names no event of its own
// beyond the window's.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type
export interface PellEvents {}

export type EventName = keyof PellEvents

// What `emit` takes after the name: nothing for an event without payload.
export type EventArgs<K extends EventName> = PellEvents[K] extends undefined ? [payload?: undefined] : [payload: PellEvents[K]]

export interface PellEvent<T> {
  event: string
  payload: T
}

export type EventCallback<T> = (event: PellEvent<T>) => void
export type UnlistenFn = () => void

const listeners = new Map<string, Set<EventCallback<never>>>()

export function dispatchEvent(name: string, payload: unknown): void {
  const set = listeners.get(name)
  if (!set) return
  for (const handler of [...set]) {
    try {
      ;(handler as EventCallback<unknown>)({ event: name, payload })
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
  set.add(handler as EventCallback<never>)
  return () => {
    set.delete(handler as EventCallback<never>)
    if (set.size === 0) listeners.delete(event)
  }
}

export interface ListenOptions {
  // The label of the window whose events to follow; without it, this page's own.
  target?: string
}

export async function listen<K extends EventName>(
  event: K,
  handler: EventCallback<PellEvents[K]>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  return listenAny(event, handler as EventCallback<unknown>, options)
}

// Any name: for end-to-end tests, which send and hear events of their own.
export async function listenAny(
  event: string,
  handler: EventCallback<unknown>,
  options: ListenOptions = {},
): Promise<UnlistenFn> {
  if (options.target === undefined) return addListener(event, handler)
  return listenOnHost(event, handler, options.target)
}

interface HostEventMessage<T> {
  event: string
  id: number
  payload: T
}

async function listenOnHost<T>(event: string, handler: EventCallback<T>, target: string): Promise<UnlistenFn> {
  const channel = new Channel<HostEventMessage<T>>((message) => {
    try {
      handler({ event: message.event, payload: message.payload })
    } catch (error) {
      console.error(`event handler for ${event} failed`, error)
    }
  })
  let eventId: number
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target, handler: channel })
  } catch (error) {
    channel.close()
    throw error
  }
  return () => {
    channel.close()
    invoke('plugin:event|unlisten', { event, eventId }).catch((error) =>
      console.error(`unlisten of ${event} failed`, error),
    )
  }
}

export async function once<K extends EventName>(event: K, handler: EventCallback<PellEvents[K]>): Promise<UnlistenFn> {
  const unlisten = addListener<PellEvents[K]>(event, (e) => {
    unlisten()
    handler(e)
  })
  return unlisten
}

// To every window's page, this one included.
export async function emit<K extends EventName>(event: K, ...[payload]: EventArgs<K>): Promise<void> {
  await emitAny(event, payload)
}

// Any name and payload: for end-to-end tests.
export async function emitAny(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null })
}

// To the page of the window with this label.
export async function emitTo<K extends EventName>(target: string, event: K, ...[payload]: EventArgs<K>): Promise<void> {
  await invoke('plugin:event|emit_to', { target, event, payload: payload ?? null })
}
