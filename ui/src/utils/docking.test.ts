import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { Edge } from '@/utils/windowGeometry'
import { createDocking, dockAnimationMs, maskRect, type DockingPort } from './docking'

describe('dock geometry', () => {
  it.each<[Edge | null, number]>([
    ['right', 160],
    ['left', 160],
    ['top', 140],
    ['bottom', 77],
    [null, 77],
  ])('a 300 x 200 window docked at %s slides for %i ms', (edge, ms) => {
    expect(dockAnimationMs(edge, { width: 300, height: 200 }, 77)).toBe(ms)
  })

  it.each([
    ['right', { x: 1620, y: 700 }, 1, { x: 1904, y: 700, width: 16, height: 184 }],
    ['left', { x: 0, y: 700 }, 1, { x: 0, y: 700, width: 16, height: 184 }],
    ['left', { x: -40, y: 700 }, 1, { x: 0, y: 700, width: 16, height: 184 }],
    ['top', { x: 1000, y: 0 }, 1, { x: 1000, y: 0, width: 300, height: 16 }],
    ['right', { x: 1620, y: 700 }, 2, { x: 1888, y: 700, width: 32, height: 184 }],
  ] as const)('the mask at %s of a window at %o (scale %i) is %o', (edge, position, scale, rect) => {
    expect(maskRect(edge, position, { width: 300, height: 184 }, scale)).toEqual(rect)
  })
})

describe('docking', () => {
  let calls: string[]
  let edge: Edge | null
  let port: DockingPort

  beforeEach(() => {
    vi.useFakeTimers()
    calls = []
    edge = 'right'
    port = {
      edge: async () => edge,
      outerSize: async () => ({ width: 300, height: 184 }),
      redrawn: async () => {},
      setTimer: (run, ms) => setTimeout(run, ms) as unknown as number,
      clearTimer: (id) => clearTimeout(id),
      docked: async (e) => void calls.push(`docked ${e}`),
      undocked: async () => void calls.push('undocked'),
      maskEntered: async () => void calls.push('mask entered'),
    }
  })
  afterEach(() => vi.useRealTimers())

  it('docks 200 ms after the pointer left, with the slide length of its width', async () => {
    const docking = createDocking(port)
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(199)
    expect(docking.state.edge).toBeNull()
    await vi.advanceTimersByTimeAsync(1)
    expect(docking.state).toEqual({ edge: 'right', animate: true, durationMs: 160 })
    expect(calls).toEqual(['docked right'])
  })

  it('a second leave restarts the wait; the pointer coming back cancels it', async () => {
    const docking = createDocking(port)
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(150)
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(150)
    expect(docking.state.edge).toBeNull()
    await docking.pointerEntered()
    await vi.advanceTimersByTimeAsync(500)
    expect(docking.state.edge).toBeNull()
    expect(calls).toEqual(['undocked'])
  })

  it('the pointer coming back while the dock is under way wins', async () => {
    let release!: () => void
    port.redrawn = () => new Promise<void>((resolve) => (release = resolve))
    const docking = createDocking(port)
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(200)
    await docking.pointerEntered()
    release()
    await vi.advanceTimersByTimeAsync(0)
    expect(docking.state.edge).toBeNull()
    expect(calls).toEqual(['undocked'])
  })

  it('the focus undocks 50 ms later without a slide', async () => {
    const docking = createDocking(port)
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(200)
    docking.focused()
    await vi.advanceTimersByTimeAsync(49)
    expect(docking.state.edge).toBe('right')
    await vi.advanceTimersByTimeAsync(1)
    expect(docking.state).toEqual({ edge: null, animate: false, durationMs: 0 })
  })

  it('away from every edge nothing docks; at the bottom the length stays', async () => {
    const docking = createDocking(port)
    edge = null
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(200)
    expect(docking.state.edge).toBeNull()
    expect(calls).toEqual(['undocked'])
    edge = 'bottom'
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(200)
    expect(docking.state).toEqual({ edge: 'bottom', animate: true, durationMs: 0 })
  })

  it('the mask only hands the pointer back; entering the panel then undocks', async () => {
    const docking = createDocking(port)
    docking.pointerLeft()
    await vi.advanceTimersByTimeAsync(200)
    await docking.maskEntered()
    expect(docking.state.edge).toBe('right')
    await docking.pointerEntered()
    expect(calls).toEqual(['docked right', 'mask entered', 'undocked'])
  })
})
