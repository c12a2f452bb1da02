// Channels carry numbered messages from the host to one page. The host may deliver
// them out of order; they reach `onmessage` strictly in index order.

const channels = new Map<number, Channel<any>>()
let nextChannelId = 1

export class Channel<T = unknown> {
  readonly id: number
  onmessage: (message: T) => void
  #nextIndex = 0
  #early = new Map<number, T>()

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++
    this.onmessage = onmessage ?? (() => {})
    channels.set(this.id, this)
  }

  // Called by the transport for every message of this channel.
  deliver(index: number, message: T): void {
    if (index < this.#nextIndex || this.#early.has(index)) return
    this.#early.set(index, message)
    while (this.#early.has(this.#nextIndex)) {
      const next = this.#early.get(this.#nextIndex) as T
      this.#early.delete(this.#nextIndex)
      this.#nextIndex++
      this.onmessage(next)
    }
  }

  // Stops delivery; later messages for this id are dropped.
  close(): void {
    channels.delete(this.id)
    this.#early.clear()
  }

  // The form in which a channel travels as a command argument.
  toJSON(): string {
    return `__CHANNEL__:${this.id}`
  }
}

export function deliverChannelMessage(id: number, index: number, message: unknown): void {
  channels.get(id)?.deliver(index, message)
}
