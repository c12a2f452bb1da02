// Identifiers are the local time as "YYMMDDHHmmssSSS", unique within one page.
import dayjs from 'dayjs'

export function timeId(now: Date = new Date()): string {
  return dayjs(now).format('YYMMDDHHmmssSSS')
}

// Each identifier is the clock's time, or one millisecond past the last one when
// the clock has not moved past it: an import of thousands of to-dos then takes
// a moment, where waiting for the clock would take a millisecond per to-do.
export function createIdGenerator(clock: () => Date = () => new Date()): () => string {
  let last = -Infinity
  return () => {
    const now = clock().getTime()
    last = now > last ? now : last + 1
    return timeId(new Date(last))
  }
}
