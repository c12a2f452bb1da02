// Command transport to the host: one POST per call on the program's own scheme.
// The host answers 200 with the JSON value or 400 with the error text as a JSON string.

const DEFAULT_BASE = 'pell://localhost/__ipc__/'

let ipcBase = DEFAULT_BASE
let extraHeaders: Record<string, string> = {}

// Lets tests reach a host on another address (with its per-run token header);
// the program never calls it.
export function setIpcBase(base: string, headers: Record<string, string> = {}): void {
  ipcBase = base
  extraHeaders = headers
}

export type InvokeArgs = Record<string, unknown>

// Answers calls in place of the scheme: tests route them to a test host this
// way (the program never calls it). null goes back to the scheme.
export type Transport = (identifier: string, args: InvokeArgs) => Promise<unknown>

let transport: Transport | null = null

export function setTransport(next: Transport | null): void {
  transport = next
}

function parseBody(text: string): unknown {
  if (text === '') return null
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

// Resolves with the host's answer; rejects with the host's error text (a string).
export async function invoke<T = unknown>(identifier: string, args: InvokeArgs = {}): Promise<T> {
  if (transport) return (await transport(identifier, args)) as T
  let response: Response
  try {
    response = await fetch(ipcBase + encodeURIComponent(identifier), {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', ...extraHeaders },
      body: JSON.stringify(args),
    })
  } catch (error) {
    throw `failed to reach the host for ${identifier}: ${String(error)}`
  }
  const value = parseBody(await response.text())
  if (response.ok) return value as T
  throw typeof value === 'string' ? value : JSON.stringify(value)
}
