// A task that callers ask for at any time, run one at a time: a call while it
// runs is answered by the running one, which then runs once more, since it may
// have read what the call's cause changed before the change. Calls meanwhile
// fold into that one more run.
export function rerunAfter(task: () => Promise<unknown>): () => Promise<void> {
  let running: Promise<void> | null = null
  let asked = false
  return () => {
    if (running) {
      asked = true
      return running
    }
    running = (async () => {
      do {
        asked = false
        await task()
      } while (asked)
    })().finally(() => (running = null))
    return running
  }
}
