// Command transport to the host: one POST per call on the program's own scheme.
// The host answers 200 with the JSON value or 400 with the error text as a JSON string.
// A large array comes in pieces, each an array of the next elements: the response
// holds the first and says how many there are; the page asks for the others one
// by one, so each piece is a short task on the main thread our windows share.

const DEFAULT_BASE = 'pell://localhost/__ipc__/'
// "<id> <count>" on an answer cut into pieces; piece k (1 .. count - 1) is at
// ../__ipc_piece__/<id>/<k> beside the command address.
const PIECES_HEADER = 'Pell-Answer-Pieces'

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

function post(url: string, body: string): Promise<Response> {
  return fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json', ...extraHeaders }, body })
}

function errorText(value: unknown): string {
  return typeof value === 'string' ? value : JSON.stringify(value)
}

// The rest of a cut answer after its first piece, each piece parsed as it comes.
async function readPieces(identifier: string, first: unknown, header: string): Promise<unknown[]> {
  const [id, count] = header.split(' ').map(Number)
  if (!Array.isArray(first) || !Number.isSafeInteger(id) || !Number.isSafeInteger(count)) {
    throw `the answer of ${identifier} came in pieces that cannot be read (${header})`
  }
  const elements = first
  for (let k = 1; k < count; k++) {
    let text: string
    let ok: boolean
    try {
      const response = await post(new URL(`../__ipc_piece__/${id}/${k}`, ipcBase).href, '')
      ok = response.ok
      text = await response.text()
    } catch (error) {
      throw `failed to reach the host for ${identifier}: ${String(error)}`
    }
    const piece = parseBody(text)
    if (!ok || !Array.isArray(piece)) throw `the answer of ${identifier} was cut short: ${errorText(piece)}`
    for (const element of piece) elements.push(element)
  }
  return elements
}

// Resolves with the host's answer; rejects with the host's error text (a string).
export async function invoke<T = unknown>(identifier: string, args: InvokeArgs = {}): Promise<T> {
  if (transport) return (await transport(identifier, args)) as T
  let response: Response
  try {
    response = await post(ipcBase + encodeURIComponent(identifier), JSON.stringify(args))
  } catch (error) {
    throw `failed to reach the host for ${identifier}: ${String(error)}`
  }
  const value = parseBody(await response.text())
  if (!response.ok) throw errorText(value)
  const pieces = response.headers.get(PIECES_HEADER)
  return (pieces === null ? value : await readPieces(identifier, value, pieces)) as T
}
