import { describe, expect, it } from 'vitest'
import { rerunAfter } from './rerunAfter'

describe('rerunAfter', () => {
  it('runs once more after the running one for any number of calls meanwhile, and each caller waits for it', async () => {
    const releases: Array<() => void> = []
    let runs = 0
    const run = rerunAfter(async () => {
      runs++
      await new Promise<void>((resolve) => releases.push(resolve))
    })
    const first = run()
    const during = [run(), run(), run()]
    releases.shift()?.()
    await Promise.resolve()
    await new Promise((resolve) => setTimeout(resolve, 0))
    expect(runs).toBe(2)
    releases.shift()?.()
    await Promise.all([first, ...during])
    expect(runs).toBe(2)
    const later = run()
    releases.shift()?.()
    await later
    expect(runs).toBe(3)
  })

  it('ends the loop on a failure, which reaches the callers, and runs again at the next call', async () => {
    let fail = true
    const run = rerunAfter(async () => {
      if (fail) throw new Error('read failed')
    })
    await expect(run()).rejects.toThrow('read failed')
    fail = false
    await expect(run()).resolves.toBeUndefined()
  })
})
