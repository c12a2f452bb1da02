// When an animated face goes still again: the loop that runs when the pointer
// leaves is played to its end, so the face never stops mid-gesture.
import { onUnmounted, ref } from 'vue'

// Milliseconds from `left` until the loop begun at `entered` ends.
export function delayToLoopEnd(entered: number, left: number, loopMs: number): number {
  return loopMs - ((left - entered) % loopMs)
}

export function useFaceAnimation(loopMs: number, now: () => number = Date.now) {
  const animated = ref(false)
  let entered = 0
  let pending: ReturnType<typeof setTimeout> | null = null

  function cancelPending(): void {
    if (pending !== null) clearTimeout(pending)
    pending = null
  }

  function enter(): void {
    cancelPending()
    if (!animated.value) entered = now()
    animated.value = true
  }

  function leave(): void {
    cancelPending()
    pending = setTimeout(() => {
      pending = null
      animated.value = false
    }, delayToLoopEnd(entered, now(), loopMs))
  }

  onUnmounted(cancelPending)
  return { animated, enter, leave }
}
