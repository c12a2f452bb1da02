// How much of a long list to draw: a first screen at once, then more after each
// painted frame, as much as keeps the frames short. No frame waits for the whole
// list, so a toast, a key or another window sharing the page's process gets its
// turn in between.
import { ref } from 'vue'
import { afterNextPaint, paintsNoFrames } from '@/lib/paint'

// A step painted this quickly is followed by one twice as large, up to the most
// screens at once.
const QUICK_STEP_MS = 40
const MOST_SCREENS = 8

export function useStepwiseDrawing() {
  // Entries to draw; Infinity once everything is drawn.
  const limit = ref(Infinity)
  let run = 0

  // `next` gives the limit that many screens further on; `between` runs once the
  // first screen is painted, before the next step. A later start takes over from
  // a running one.
  async function drawFrom(
    first: number,
    next: (limit: number, screens: number) => number,
    total: () => number,
    between: () => void = () => {},
  ): Promise<void> {
    const mine = ++run
    limit.value = first
    await afterNextPaint()
    if (mine !== run) return
    between()
    let screens = 1
    let stepped = performance.now()
    while (limit.value < total() && !paintsNoFrames()) {
      await afterNextPaint()
      if (mine !== run) return
      if (performance.now() - stepped < QUICK_STEP_MS) screens = Math.min(MOST_SCREENS, screens * 2)
      limit.value = Math.max(limit.value + 1, next(limit.value, screens))
      stepped = performance.now()
    }
    limit.value = Infinity
  }

  return { limit, drawFrom }
}
