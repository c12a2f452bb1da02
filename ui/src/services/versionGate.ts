// Version texts and the database's version gate.
import { settingDefault } from '@/utils/settingKeys'

// The lowest program version that may open a database this program has used.
export const PROGRAM_MIN_COMPATIBLE_VERSION = '0.2.0-beta.1'

interface VersionPart {
  number: number | null
  label: string | null
}

// "0-beta" gives number 0 and label "beta"; a part that does not begin with a
// digit has no number.
function versionPart(part: string | undefined): VersionPart {
  if (part === undefined) return { number: 0, label: null }
  const dash = part.indexOf('-')
  const head = dash === -1 ? part : part.slice(0, dash)
  const digits = /^\d+/.exec(head)
  const label = dash === -1 ? '' : part.slice(dash + 1).split('-')[0]
  return { number: digits ? Number(digits[0]) : null, label: label === '' ? null : label }
}

function compareLabels(a: string, b: string): number {
  const digitsA = /^\d+/.exec(a)
  const digitsB = /^\d+/.exec(b)
  if (digitsA && digitsB) return Math.sign(Number(digitsA[0]) - Number(digitsB[0]))
  return Math.sign(a.localeCompare(b))
}

// -1, 0 or 1 as a is lower than, equal to or higher than b. The texts split at
// every ".", so a pre-release such as "0-beta.1" spreads over two parts.
export function compareVersion(a: string, b: string): number {
  const partsA = a.split('.')
  const partsB = b.split('.')
  for (let i = 0; i < Math.max(partsA.length, partsB.length); i++) {
    const x = versionPart(partsA[i])
    const y = versionPart(partsB[i])
    if (x.number !== null && y.number !== null && x.number !== y.number) return x.number < y.number ? -1 : 1
    if (x.label !== null && y.label !== null) {
      const order = compareLabels(x.label, y.label)
      if (order !== 0) return order
    } else if (x.label !== null) {
      return -1
    } else if (y.label !== null) {
      return 1
    }
  }
  return 0
}

// The value to store as `minCompatibleVersion`, or null when the stored one is
// already as high: the marker is raised, never lowered.
export function raisedMinVersion(stored: string | undefined | null): string | null {
  return compareVersion(PROGRAM_MIN_COMPATIBLE_VERSION, stored || settingDefault('minCompatibleVersion')) === 1 ? PROGRAM_MIN_COMPATIBLE_VERSION : null
}
