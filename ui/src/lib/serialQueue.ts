// Runs tasks one after another in the order given; a task starts once the one
// before has settled, whether it succeeded or failed, and a failure reaches only
// its own caller.
export type SerialQueue = <T>(task: () => Promise<T>) => Promise<T>

export function serialQueue(): SerialQueue {
  let last: Promise<unknown> = Promise.resolve()
  return function run<T>(task: () => Promise<T>): Promise<T> {
    const next = last.then(task)
    last = next.catch(() => {})
    return next
  }
}
