// Tells a single click from the first click of a double click: the single
// click's action runs only once the double-click time has passed without a
// second click.

// GTK's default double-click time; the web view counts clicks by it.
export const DOUBLE_CLICK_MS = 400

export interface Timers {
  set(run: () => void, ms: number): number
  clear(id: number): void
}

const pageTimers: Timers = {
  set: (run, ms) => setTimeout(run, ms) as unknown as number,
  clear: (id) => clearTimeout(id),
}

export function createSingleClick(timers: Timers = pageTimers, delay = DOUBLE_CLICK_MS) {
  let pending: number | null = null
  const cancel = () => {
    if (pending !== null) timers.clear(pending)
    pending = null
  }
  return {
    // `count` is the click's detail: 1 for a first click, 2 for the second of a
    // double click.
    click(count: number, action: () => void): void {
      cancel()
      if (count > 1) return
      pending = timers.set(() => {
        pending = null
        action()
      }, delay)
    },
    cancel,
  }
}
