import { describe, expect, it } from 'vitest'
import { compareVersion, raisedMinVersion } from './versionGate'

describe('version gate', () => {
  it.each([
    ['0.2.0', '0.2.0-beta.1', 1],
    ['0.2.0-beta.2', '0.2.0-beta.10', -1],
    ['0.2.0-beta.1', '0.2.0-alpha.3', 1],
    ['0.10.0', '0.9.9', 1],
    ['1.0', '1.0.0', 0],
  ])('%s against %s', (a, b, sign) => {
    expect(compareVersion(a, b)).toBe(sign)
  })

  it.each([
    [undefined, '0.2.0-beta.1'],
    ['0.1.0', '0.2.0-beta.1'],
    ['0.2.0-beta.1', null],
    ['0.3.0', null],
  ])('a stored %s is raised to %s', (stored, raised) => {
    expect(raisedMinVersion(stored)).toBe(raised)
  })
})
