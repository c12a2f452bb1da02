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

  it.each([
    ['quickly, so each step doubles up to eight screens', 0, [4, 'between', 4, 6, 10, 18, 26, Infinity]],
    ['slowly, so each step stays one screen', 100, [4, 'between', 4, 5, 6, 7, 8, 9]],
  ])('draws the first screen, runs the step between, then more per painted frame: painted %s', async (_name, msPerStep, expected) => {
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    let clock = 0
    vi.spyOn(performance, 'now').mockImplementation(() => (clock += msPerStep))
    const { limit, drawFrom } = useStepwiseDrawing()
    const seen: Array<number | string> = []
    void drawFrom(4, (at, screens) => at + screens, () => 30, () => seen.push('between'))
    seen.push(limit.value)
    for (let frame = 0; frame < 6; frame++) {
      await paintFrame()
      seen.push(limit.value)
    }
    expect(seen).toEqual(expected)
    vi.restoreAllMocks()
  })

  it('gives way to a later start, whose steps alone go on', async () => {
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback))
    const { limit, drawFrom } = useStepwiseDrawing()
    const first = drawFrom(5, (at) => at + 5, () => 100)
    await paintFrame()
    expect(limit.value).toBe(5)
    const second = drawFrom(2, (at) => at + 2, () => 5)
    expect(limit.value).toBe(2)
    for (let frame = 0; frame < 3; frame++) await paintFrame()
    await Promise.all([first, second])
    expect(limit.value).toBe(Infinity)
  })

  it('draws everything after the first screen in a page that paints no frames', async () => {
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue('hidden')
    const { limit, drawFrom } = useStepwiseDrawing()
    const done = drawFrom(3, (at) => at + 3, () => 1000)
    expect(limit.value).toBe(3)
    await done
    expect(limit.value).toBe(Infinity)
    vi.restoreAllMocks()
  })
})
