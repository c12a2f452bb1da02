import { describe, expect, it } from 'vitest'
import { serialQueue } from './serialQueue'

const later = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms))

describe('serialQueue', () => {
  it.each([
    [
      'a slow task that rejects',
      async (log: string[]) => {
        await later(20)
        log.push('failing')
        throw new Error('failing failed')
      },
    ],
    [
      'a task that throws before it returns a promise',
      (log: string[]) => {
        log.push('failing')
        throw new Error('failing failed')
      },
    ],
  ])('starts each task after the one before has settled, after %s too', async (_, failing) => {
    const run = serialQueue()
    const log: string[] = []
    const first = run(() => failing(log))
    const second = run(async () => {
      log.push('second')
      return 'second done'
    })
    const third = run(async () => {
      await later(5)
      log.push('third')
    })
    await expect(first).rejects.toThrow('failing failed')
    await expect(second).resolves.toBe('second done')
    await third
    expect(log).toEqual(['failing', 'second', 'third'])
  })
})
