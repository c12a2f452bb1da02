// The page's side of the command transport: an answer in one response, an error,
// and an answer cut into pieces read one after another into the same value.
// The host's responses are canned here; the real host's pieces are read in
// tests/e2e/answer_pieces.test.js.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke } from './ipc'

interface Canned {
  status: number
  body: string
  headers?: Record<string, string>
}

let requested: string[]
let responses: Record<string, Canned>

beforeEach(() => {
  requested = []
  responses = {}
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    expect(init.method).toBe('POST')
    requested.push(url)
    const canned = responses[url] ?? { status: 404, body: JSON.stringify(`nothing at ${url}`) }
    return new Response(canned.body, { status: canned.status, headers: canned.headers })
  })
})
afterEach(() => vi.unstubAllGlobals())

const COMMAND = 'pell://localhost/__ipc__/plugin%3Asql%7Cselect'
const piece = (id: number, k: number) => `pell://localhost/__ipc_piece__/${id}/${k}`
const cut = (id: number, count: number) => ({ 'Pell-Answer-Pieces': `${id} ${count}` })

describe('invoke', () => {
  it('answers the value of one response', async () => {
    responses[COMMAND] = { status: 200, body: '[{"id":1,"title":"待办"}]' }
    expect(await invoke('plugin:sql|select', { query: 'SELECT 1' })).toEqual([{ id: 1, title: '待办' }])
    expect(requested).toEqual([COMMAND])
  })

  it.each([
    ['a text', '"no such table: nope"', 'no such table: nope'],
    ['a value', '{"code":1}', '{"code":1}'],
  ])('rejects with the error text of a 400 carrying %s', async (_name, body, text) => {
    responses[COMMAND] = { status: 400, body }
    await expect(invoke('plugin:sql|select')).rejects.toBe(text)
  })

  it('reads the pieces of a cut answer in order into one array', async () => {
    responses[COMMAND] = { status: 200, body: '[{"x":1},{"x":2}]', headers: cut(5, 3) }
    responses[piece(5, 1)] = { status: 200, body: '[{"x":3}]' }
    responses[piece(5, 2)] = { status: 200, body: '[{"x":4},{"x":"日程 \\u00e9"}]' }
    expect(await invoke('plugin:sql|select')).toEqual([{ x: 1 }, { x: 2 }, { x: 3 }, { x: 4 }, { x: '日程 é' }])
    expect(requested).toEqual([COMMAND, piece(5, 1), piece(5, 2)])
  })

  it('rejects with the host error when a piece is refused, asking no further', async () => {
    responses[COMMAND] = { status: 200, body: '[1]', headers: cut(9, 4) }
    responses[piece(9, 1)] = { status: 200, body: '[2]' }
    responses[piece(9, 2)] = { status: 404, body: '"no piece 2 of answer 9 for this page"' }
    await expect(invoke('plugin:sql|select')).rejects.toBe(
      'the answer of plugin:sql|select was cut short: no piece 2 of answer 9 for this page',
    )
    expect(requested).toEqual([COMMAND, piece(9, 1), piece(9, 2)])
  })

  it.each([
    ['a first piece that is no array', '{"a":1}', '1 2'],
    ['a header without a count', '[1]', '1'],
  ])('rejects %s', async (_name, body, header) => {
    responses[COMMAND] = { status: 200, body, headers: { 'Pell-Answer-Pieces': header } }
    await expect(invoke('plugin:sql|select')).rejects.toBe(
      `the answer of plugin:sql|select came in pieces that cannot be read (${header})`,
    )
    expect(requested).toEqual([COMMAND])
  })
})
