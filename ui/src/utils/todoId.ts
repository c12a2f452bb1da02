// Identifiers are the local time as "YYMMDDHHmmssSSS", unique within one page.
import dayjs from 'dayjs'

export function timeId(now: Date = new Date()): string {
  return dayjs(now).format('YYMMDDHHmmssSSS')
}

// Makes identifiers again and again until the clock has moved past the last one.
export function createIdGenerator(clock: () => Date = () => new Date()): () => string {
  let last = ''
  return () => {
    let id = timeId(clock())
    while (id === last) id = timeId(clock())
    last = id
    return id
  }
}
