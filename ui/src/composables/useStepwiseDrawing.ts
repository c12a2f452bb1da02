// How much of a long list to draw: a first screen at once, then one screen more
// after each painted frame. No frame waits for the whole list, so a toast, a key
// or another window sharing the page's process gets its turn in between.
import { ref } from 'vue'
import { afterNextPaint } from '@/lib/paint'

const drawsNoFrames = () => typeof document !== 'undefined' && document.visibilityState === 'hidden'

export function useStepwiseDrawing() {
  // Entries to draw; Infinity once everything is drawn.
  const limit = ref(Infinity)
  let run = 0

  // `between` runs once the first screen is painted, before the next step. A
  // later start takes over from a running one.
  async function drawFrom(first: number, step: number, total: () => number, between: () => void = () => {}): Promise<void> {
    const mine = ++run
    limit.value = first
    await afterNextPaint()
    if (mine !== run) return
    between()
    while (limit.value < total() && !drawsNoFrames()) {
      await afterNextPaint()
      if (mine !== run) return
      limit.value += Math.max(1, step)
    }
    limit.value = Infinity
  }

  return { limit, drawFrom }
}
