// Waiting for the page to paint what has changed so far, so that work which the
// screen does not need can follow the picture instead of delaying it.

// A page whose frames stall (say, hidden behind others) still goes on after this.
const FRAME_WAIT_LIMIT_MS = 100

// Resolves in the task after the next frame has been painted. A hidden page paints
// no frames, so there it resolves at once.
export function afterNextPaint(): Promise<void> {
  if (typeof requestAnimationFrame !== 'function' || document.visibilityState === 'hidden') return Promise.resolve()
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
