// Runs tasks one after another in the order given: the host answers commands
// on several threads, so two quick saves of one key could otherwise land in
// the wrong order.
export function serialQueue() {
  let last: Promise<unknown> = Promise.resolve()
  return function run<T>(task: () => Promise<T>): Promise<T> {
    const next = last.then(task)
    last = next.catch(() => {})
    return next
  }
}
