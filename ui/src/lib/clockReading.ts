// Two clocks read together: the wall clock (Date.now, which a user, a time
// zone, a time service or a suspend may set either way) and the page's steady
// clock (performance.now, which only runs on). Lengths of time are measured on
// the steady one; moments of the day are read on the wall clock, and a change
// of it shows as the two drifting apart.
export interface ClockReading {
  wall: number
  steady: number
}

export function readClocks(): ClockReading {
  return { wall: Date.now(), steady: performance.now() }
}

// A drift beyond this between two readings is a change of the wall clock; ticks
// that come late on a busy machine move both clocks alike.
export const CLOCK_CHANGE_MS = 2000

// Whether the wall clock was set (either way) between the two readings.
export function wallClockChanged(previous: ClockReading | null, current: ClockReading): boolean {
  if (!previous) return false
  const drift = current.wall - previous.wall - (current.steady - previous.steady)
  return Math.abs(drift) > CLOCK_CHANGE_MS
}
