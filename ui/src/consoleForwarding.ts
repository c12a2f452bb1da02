// A page's console errors and warnings, uncaught errors and unhandled
// rejections, copied to the host's standard error so that they reach a user's
// report. The console keeps its own output; a failure to copy says nothing
// (it would copy itself).
import type { ConsoleLevel } from './platform/console'

// The page's share of the bound: the host cuts longer lines anyway.
export const CONSOLE_TEXT_MAX = 4000
// A page in a loop of errors sends at most this many lines a minute.
export const CONSOLE_LINES_PER_MINUTE = 120
const MINUTE_MS = 60_000

export type ConsoleWriter = (level: ConsoleLevel, message: string) => Promise<unknown>

function describeValue(value: unknown): string {
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`
    return value.stack && !value.stack.includes(value.message) ? `${head}\n${value.stack}` : (value.stack ?? head)
  }
  if (typeof value === 'string') return value
  if (value === undefined || typeof value === 'function' || typeof value === 'symbol') return String(value)
  try {
    return JSON.stringify(value) ?? String(value)
  } catch {
    return String(value)
  }
}

// The console call's arguments as one text, cut to CONSOLE_TEXT_MAX characters.
export function consoleText(args: unknown[]): string {
  const text = args.map(describeValue).join(' ')
  return text.length > CONSOLE_TEXT_MAX ? text.slice(0, CONSOLE_TEXT_MAX) + '…' : text
}

// Lines within the minute's allowance; what is dropped is counted and said
// with the first line of the next minute.
export function consoleAllowance(now: () => number = Date.now) {
  let start = now()
  let sent = 0
  let dropped = 0
  return (): { allowed: boolean; dropped: number } => {
    const at = now()
    if (at - start >= MINUTE_MS || at < start) {
      start = at
      sent = 0
    }
    if (sent >= CONSOLE_LINES_PER_MINUTE) {
      dropped++
      return { allowed: false, dropped: 0 }
    }
    sent++
    const before = dropped
    dropped = 0
    return { allowed: true, dropped: before }
  }
}

// The page's window and console (`forwardConsole(window, …)` in a page).
export interface ConsoleTarget {
  console: Pick<Console, ConsoleLevel>
  addEventListener: Window['addEventListener']
}

export function forwardConsole(target: ConsoleTarget, write: ConsoleWriter): void {
  const allow = consoleAllowance()
  const send = (level: ConsoleLevel, message: string) => {
    const { allowed, dropped } = allow()
    if (!allowed) return
    const text = dropped > 0 ? `(${dropped} earlier lines dropped) ${message}` : message
    write(level, text).catch(() => {})
  }
  for (const level of ['error', 'warn'] as const) {
    const original = target.console[level].bind(target.console)
    target.console[level] = (...args: unknown[]) => {
      original(...args)
      send(level, consoleText(args))
    }
  }
  target.addEventListener('error', (event: ErrorEvent) => {
    const where = event.filename ? ` (${event.filename}:${event.lineno}:${event.colno})` : ''
    send('error', consoleText(['uncaught', event.error ?? event.message]) + where)
  })
  target.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    send('error', consoleText(['unhandled rejection', event.reason]))
  })
}
