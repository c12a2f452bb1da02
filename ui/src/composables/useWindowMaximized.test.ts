import { describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { useWindowMaximized, type MaximizedSource } from './useWindowMaximized'

// A window whose resize listener arrives when `attach` is called.
function standInWindow() {
  let state: boolean | Error = false
  let handler: (() => void) | null = null
  let attach = () => {}
  const removed = vi.fn()
  const win: MaximizedSource = {
    isMaximized: async () => {
      if (state instanceof Error) throw state
      return state
    },
    onResized: (h) =>
      new Promise((resolve) => {
        attach = () => {
          handler = h as () => void
          resolve(removed)
        }
      }),
  }
  return {
    win,
    removed,
    attach: () => attach(),
    resize(next: boolean | Error) {
      state = next
      handler?.()
    },
  }
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0))

describe('useWindowMaximized', () => {
  it('follows resizes and keeps the last state when a read fails', async () => {
    const w = standInWindow()
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { maximized } = useWindowMaximized(w.win)
    w.attach()
    w.resize(true)
    await settled()
    expect(maximized.value).toBe(true)
    w.resize(new Error('gone'))
    await settled()
    expect(maximized.value).toBe(true)
    expect(warn).toHaveBeenCalledWith('reading the maximised state failed', expect.any(Error))
    warn.mockRestore()
  })

  it.each([
    ['before the listener arrives', true],
    ['after the listener arrived', false],
  ])('the end of its scope removes the listener, %s', async (_, endFirst) => {
    const w = standInWindow()
    const scope = effectScope()
    const { maximized } = scope.run(() => useWindowMaximized(w.win))!
    if (endFirst) scope.stop()
    w.attach()
    await settled()
    if (!endFirst) scope.stop()
    await settled()
    expect(w.removed).toHaveBeenCalledTimes(1)
    w.resize(true)
    await settled()
    expect(maximized.value).toBe(false)
  })
})
