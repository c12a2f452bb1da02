// Waiting for the page to paint what has changed so far, so that work which the
// screen does not need can follow the picture instead of delaying it.

// A page whose frames stall (say, hidden behind others) still goes on after this.
const FRAME_WAIT_LIMIT_MS = 100

// A hidden page (or one without frames at all) paints no frames.
export function paintsNoFrames(): boolean {
  return typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden'
}

// Resolves in the task after the next frame has been painted; at once in a page
// that paints no frames.
export function afterNextPaint(): Promise<void> {
  if (paintsNoFrames()) return Promise.resolve()
  return new Promise((resolve) => {
    const limit = setTimeout(resolve, FRAME_WAIT_LIMIT_MS)
    requestAnimationFrame(() =>
      setTimeout(() => {
        clearTimeout(limit)
        resolve()
      }),
    )
  })
}
