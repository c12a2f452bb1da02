// @vitest-environment node
// The page's imports point one way: pure rules, types and the host's road
// below the services, stores and windows that use them, and no cycle.
import { describe, expect, it } from 'vitest'
import { fileURLToPath } from 'node:url'
import { importCycles, readImportGraph, upwardImports, type ImportGraph } from '../test-support/importGraph'

const srcRoot = fileURLToPath(new URL('.', import.meta.url))

describe('the page import graph', () => {
  const graph = readImportGraph(srcRoot)

  it('is read from the sources', () => {
    expect(graph.get('main.ts')?.length).toBeGreaterThan(0)
    expect(graph.has('stores/todo.ts')).toBe(true)
  })

  it('has no module of a lower layer importing an upper one', () => {
    expect(upwardImports(graph)).toEqual([])
  })

  it('has no cycle', () => {
    expect(importCycles(graph)).toEqual([])
  })
})

describe('the import checks themselves', () => {
  const fixture = (edges: Record<string, string[]>): ImportGraph => new Map(Object.entries(edges))

  it.each([
    ['a rule importing a store', { 'utils/a.ts': ['stores/b.ts'], 'stores/b.ts': [] }, ['utils/a.ts -> stores/b.ts']],
    ['the events module importing a service', { 'events.ts': ['services/s.ts'], 'services/s.ts': [] }, ['events.ts -> services/s.ts']],
    ['a store importing a rule', { 'stores/b.ts': ['utils/a.ts'], 'utils/a.ts': [] }, []],
  ])('%s', (_name, edges, expected) => {
    expect(upwardImports(fixture(edges))).toEqual(expected)
  })

  it('finds a cycle through three modules and leaves a chain alone', () => {
    const cyclic = fixture({ 'a.ts': ['b.ts'], 'b.ts': ['c.ts'], 'c.ts': ['a.ts'], 'd.ts': ['a.ts'] })
    expect(importCycles(cyclic)).toEqual([['a.ts', 'b.ts', 'c.ts']])
    expect(importCycles(fixture({ 'a.ts': ['b.ts'], 'b.ts': [] }))).toEqual([])
  })
})
