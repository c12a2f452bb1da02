import { describe, expect, it } from 'vitest'
import { serialQueue } from './serialQueue'

const later = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

describe('serialQueue', () => {
  it('starts each task after the one before has ended, a failed one included', async () => {
    const run = serialQueue()
    const log: string[] = []
    const slow = run(async () => {
      await later(20)
      log.push('slow')
      throw new Error('slow failed')
    })
    const quick = run(async () => {
      log.push('quick')
      return 'quick done'
    })
    await expect(slow).rejects.toThrow('slow failed')
    await expect(quick).resolves.toBe('quick done')
    expect(log).toEqual(['slow', 'quick'])
  })
})
