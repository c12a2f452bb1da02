import { describe, expect, it } from 'vitest'
import { hasSelection, hoverDay, noSelection, pressDay, releaseDay, selectedDays, type DaySelection } from './daySelection'

const days = [1, 2, 3, 4, 5, 6, 7]

type Step = ['press' | 'hover' | 'release', number]

function run(steps: Step[], start: DaySelection = noSelection()): DaySelection {
  return steps.reduce((s, [kind, day]) => (kind === 'press' ? pressDay : kind === 'hover' ? hoverDay : releaseDay)(s, day), start)
}

const click = (day: number): Step[] => [
  ['press', day],
  ['release', day],
]

describe('selecting days', () => {
  it.each<[string, Step[], number[]]>([
    ['a click selects one day', click(3), [3]],
    ['a second click on the only selected day clears it', [...click(3), ...click(3)], []],
    ['a click on another day moves the selection', [...click(3), ...click(5)], [5]],
    ['pressing on the 3rd and releasing on the 1st selects the 1st to the 3rd', [['press', 3], ['hover', 2], ['hover', 1], ['release', 1]], [1, 2, 3]],
    ['dragging forward selects the range', [['press', 2], ['hover', 3], ['hover', 4], ['release', 4]], [2, 3, 4]],
    ['a press on the only selected day dragged away selects a range', [...click(3), ['press', 3], ['hover', 4], ['release', 5]], [3, 4, 5]],
    ['a press on a range starts afresh', [['press', 2], ['release', 4], ...click(3)], [3]],
  ])('%s', (_, steps, expected) => {
    const s = run(steps)
    expect(selectedDays(days, s)).toEqual(expected)
    expect(hasSelection(s)).toBe(expected.length > 0)
  })

  it('shows the growing range while the button is held', () => {
    const s = run([
      ['press', 2],
      ['hover', 5],
    ])
    expect(s.selecting).toBe(true)
    expect(selectedDays(days, s)).toEqual([2, 3, 4, 5])
  })

  it('moving over days without a held button changes nothing', () => {
    const s = run([...click(3), ['hover', 6]])
    expect(selectedDays(days, s)).toEqual([3])
  })
})
