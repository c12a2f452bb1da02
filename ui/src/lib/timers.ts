// Timers that keep time while a window is hidden: they run in a worker. Where no
// worker can be made (tests), the page's own timers stand in.
import * as workerTimers from 'worker-timers'

const hasWorker = typeof Worker !== 'undefined' && typeof URL.createObjectURL === 'function'

export function setBackgroundInterval(handler: () => void, ms: number): number {
  return hasWorker ? workerTimers.setInterval(handler, ms) : (globalThis.setInterval(handler, ms) as unknown as number)
}

export function clearBackgroundInterval(id: number): void {
  if (hasWorker) workerTimers.clearInterval(id)
  else globalThis.clearInterval(id)
}

export function setBackgroundTimeout(handler: () => void, ms: number): number {
  return hasWorker ? workerTimers.setTimeout(handler, ms) : (globalThis.setTimeout(handler, ms) as unknown as number)
}

export function clearBackgroundTimeout(id: number): void {
  if (hasWorker) workerTimers.clearTimeout(id)
  else globalThis.clearTimeout(id)
}
