import { describe, expect, it } from 'vitest'
import { Channel, deliverChannelMessage } from './channel'

describe('Channel', () => {
  it('travels as its argument text', () => {
    const channel = new Channel()
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`)
    expect(new Channel().id).toBe(channel.id + 1)
  })

  it.each([
    ['in order', [0, 1, 2, 3]],
    ['reversed', [3, 2, 1, 0]],
    ['shuffled', [2, 0, 3, 1]],
    ['with duplicates', [1, 0, 1, 0, 2, 3, 2]],
  ])('delivers messages %s in index order, each once', (_name, indices) => {
    const received: string[] = []
    const channel = new Channel<string>((m) => received.push(m))
    for (const index of indices) deliverChannelMessage(channel.id, index, `m${index}`)
    expect(received).toEqual(['m0', 'm1', 'm2', 'm3'])
  })

  it('holds messages after a gap until the gap is filled', () => {
    const received: number[] = []
    const channel = new Channel<number>((m) => received.push(m))
    deliverChannelMessage(channel.id, 1, 1)
    deliverChannelMessage(channel.id, 2, 2)
    expect(received).toEqual([])
    deliverChannelMessage(channel.id, 0, 0)
    expect(received).toEqual([0, 1, 2])
  })

  it('keeps channels apart and drops messages after close', () => {
    const a: number[] = []
    const b: number[] = []
    const ca = new Channel<number>((m) => a.push(m))
    const cb = new Channel<number>((m) => b.push(m))
    deliverChannelMessage(cb.id, 0, 20)
    deliverChannelMessage(ca.id, 0, 10)
    ca.close()
    deliverChannelMessage(ca.id, 1, 11)
    deliverChannelMessage(9999, 0, 1)
    expect(a).toEqual([10])
    expect(b).toEqual([20])
  })
})
