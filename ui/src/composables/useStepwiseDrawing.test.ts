import { afterEach, describe, expect, it, vi } from 'vitest'
import { useStepwiseDrawing } from './useStepwiseDrawing'

// Each painted frame is one turn of the page's frame clock, run by the test.
let frames: FrameRequestCallback[] = []
function paintFrame(): Promise<void> {
  const due = frames
  frames = []
  due.forEach((callback) => callback(performance.now()))
  // afterNextPaint resolves in the task after the frame.
  return new Promise((resolve) => setTimeout(resolve, 1))
}

describe('drawing a long list a screen at a time', () => {
  afterEach(() => {
    vi.unstubAllGlobals()
    frames = []
  })

  it('draws the first screen, runs the step between, then one screen more per painted frame', async () => {
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    const { limit, drawFrom } = useStepwiseDrawing()
    const seen: Array<number | string> = []
    const done = drawFrom(4, 3, () => 11, () => seen.push('between'))
    seen.push(limit.value)
    for (let frame = 0; frame < 4; frame++) {
      await paintFrame()
      seen.push(limit.value)
    }
    await done
    expect(seen).toEqual([4, 'between', 4, 7, 10, Infinity])
  })

  it('gives way to a later start, whose steps alone go on', async () => {
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    const { limit, drawFrom } = useStepwiseDrawing()
    const first = drawFrom(5, 5, () => 100)
    await paintFrame()
    expect(limit.value).toBe(5)
    const second = drawFrom(2, 2, () => 5)
    expect(limit.value).toBe(2)
    for (let frame = 0; frame < 3; frame++) await paintFrame()
    await Promise.all([first, second])
    expect(limit.value).toBe(Infinity)
  })

  it('draws everything after the first screen in a page that paints no frames', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    const { limit, drawFrom } = useStepwiseDrawing()
    const done = drawFrom(3, 3, () => 1000)
    expect(limit.value).toBe(3)
    await done
    expect(limit.value).toBe(Infinity)
    vi.restoreAllMocks()
  })
})
