import { describe, expect, it } from 'vitest'
import { compareVersion, raisedMinVersion } from './versionGate'

describe('compareVersion', () => {
  it.each([
    ['0.2.0', '0.2.0-beta.1', 1],
    ['0.1.9', '0.2.0-beta.1', -1],
    ['0.2.0-beta.1', '0.2.0-beta.2', -1],
    ['0.2.0-beta.10', '0.2.0-beta.9', 1],
    ['0.2.0-beta', '0.2.0-beta.1', -1],
    ['0.2.0-rc.1', '0.2.0-beta.2', 1],
    ['1.0', '1.0.0', 0],
    ['1.0.0-alpha.beta', '1.0.0-alpha.1', 0],
    ['0.2.0', '0.3.0', -1],
    ['0.10.0', '0.9.9', 1],
    ['0.2.0-1', '0.2.0-2', -1],
  ])('%s against %s is %i', (a, b, order) => {
    expect(compareVersion(a, b)).toBe(order)
    expect(compareVersion(b, a)).toBe(order === 0 ? 0 : -order)
  })
})

describe('raisedMinVersion', () => {
  it.each([
    [undefined, '0.2.0-beta.1'],
    ['', '0.2.0-beta.1'],
    ['0.0.0', '0.2.0-beta.1'],
    ['0.1.0', '0.2.0-beta.1'],
    ['0.2.0-beta.1', null],
    ['0.3.0', null],
  ])('a stored %s is raised to %s', (stored, raised) => {
    expect(raisedMinVersion(stored)).toBe(raised)
  })
})
