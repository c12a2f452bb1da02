// A moment on the wall clock, kept by a worker of its own: the page is woken at
// the moment, or as soon as the wall clock was set either way or the machine
// woke from suspend (the wall clock and the steady one drift apart), and not in
// between. The worker reads the clocks once a second to see that; a wake of a
// worker thread costs far less than a wake of the page.

// The alarm's logic, run in the worker as the text of this function, so it may
// use nothing from outside it; where no worker can be made (tests) it runs on
// the page. `fire` is called once per alarm set.
export function wallAlarmCore(fire: () => void): (at: number | null) => void {
  const CHECK_MS = 1000
  const CHANGE_MS = 2000 // as lib/clockReading's CLOCK_CHANGE_MS
  let at: number | null = null
  let timer: ReturnType<typeof setTimeout> | undefined
  let last: { wall: number; steady: number } | null = null
  const check = () => {
    const wall = Date.now()
    const steady = performance.now()
    const changed = last !== null && Math.abs(wall - last.wall - (steady - last.steady)) > CHANGE_MS
    last = { wall, steady }
    if (at === null) return
    if (changed || wall >= at) {
      at = null
      fire()
      return
    }
    timer = setTimeout(check, Math.min(CHECK_MS, at - wall))
  }
  return (next) => {
    clearTimeout(timer)
    at = next
    check()
  }
}

const canMakeWorker = typeof Worker !== 'undefined' && typeof URL.createObjectURL === 'function'

// Sets (or, with null, clears) the one alarm of the returned function; `handler`
// is called when it goes off.
export function createWallAlarm(handler: () => void): (at: number | null) => void {
  if (!canMakeWorker) return wallAlarmCore(handler)
  const source = `const set = (${wallAlarmCore.toString()})(() => postMessage(0)); onmessage = (event) => set(event.data)`
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }))
  // The worker lives as long as the page, so its address is kept, not revoked.
  const worker = new Worker(url)
  worker.onmessage = () => handler()
  return (at) => worker.postMessage(at)
}
