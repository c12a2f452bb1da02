// The lowest program version that may open this database, raised by this program.
export const PROGRAM_MIN_COMPATIBLE_VERSION = '0.2.0-beta.1'

// Dotted numbers compared part by part; a version with a pre-release part comes
// before the same version without one; pre-release parts compare numerically when
// both are numbers, else as text.
export function compareVersion(a: string, b: string): number {
  const [coreA, preA] = splitVersion(a)
  const [coreB, preB] = splitVersion(b)
  for (let i = 0; i < Math.max(coreA.length, coreB.length); i++) {
    const diff = (coreA[i] ?? 0) - (coreB[i] ?? 0)
    if (diff !== 0) return Math.sign(diff)
  }
  if (preA === null || preB === null) return preA === preB ? 0 : preA === null ? 1 : -1
  const partsA = preA.split('.')
  const partsB = preB.split('.')
  for (let i = 0; i < Math.max(partsA.length, partsB.length); i++) {
    const x = partsA[i]
    const y = partsB[i]
    if (x === undefined || y === undefined) return x === undefined ? -1 : 1
    const numeric = /^\d+$/.test(x) && /^\d+$/.test(y)
    const diff = numeric ? Number(x) - Number(y) : x < y ? -1 : x > y ? 1 : 0
    if (diff !== 0) return Math.sign(diff)
  }
  return 0
}

function splitVersion(version: string): [number[], string | null] {
  const text = version.trim().replace(/^v/, '')
  const dash = text.indexOf('-')
  const core = dash === -1 ? text : text.slice(0, dash)
  return [core.split('.').map((part) => parseInt(part, 10) || 0), dash === -1 ? null : text.slice(dash + 1)]
}

// The stored value to save, or null when the stored one is high enough.
export function raisedMinVersion(stored: string | undefined | null): string | null {
  return compareVersion(PROGRAM_MIN_COMPATIBLE_VERSION, stored || '0.0.0') > 0 ? PROGRAM_MIN_COMPATIBLE_VERSION : null
}
