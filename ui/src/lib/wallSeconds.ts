// One tick on each whole second of the wall clock, shared by whoever asks:
// reminders fall on whole minutes, so a tick on the second shows them within a
// few milliseconds, and one worker timer serves every caller. Each tick is planned from the wall clock read anew, so a clock set
// either way, or a wake from suspend, is met at the next tick, at most a second
// of the steady clock later.
import { clearBackgroundTimeout, setBackgroundTimeout } from './timers'

const handlers = new Set<() => void>()
let timer: number | null = null

// A timer that fires a hair early on the wall clock (the two clocks are slewed
// apart) reads the second before and plans the next tick a millisecond on.
export function msToNextSecond(now: number): number {
  return 1000 - (((now % 1000) + 1000) % 1000)
}

function plan(): void {
  timer = setBackgroundTimeout(fire, msToNextSecond(Date.now()))
}

function fire(): void {
  timer = null
  for (const handler of [...handlers]) {
    try {
      handler()
    } catch (error) {
      console.warn('a second tick failed', error)
    }
  }
  if (handlers.size > 0 && timer === null) plan()
}

// Calls `handler` after each wall-clock second until the returned stop is called.
export function onWallSeconds(handler: () => void): () => void {
  handlers.add(handler)
  if (timer === null) plan()
  return () => {
    handlers.delete(handler)
    if (handlers.size === 0 && timer !== null) {
      clearBackgroundTimeout(timer)
      timer = null
    }
  }
}
