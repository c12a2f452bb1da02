// Selecting days of the overview with the left button: a click selects one day,
// a second click on the only selected day clears it, and a press on one day with
// the release on another selects the days between them, both included.

export interface DaySelection {
  anchor: number | null
  end: number | null
  selecting: boolean
  // The press began on the only selected day.
  toggleOff: boolean
}

export const noSelection = (): DaySelection => ({ anchor: null, end: null, selecting: false, toggleOff: false })

export function pressDay(s: DaySelection, day: number): DaySelection {
  const onlySelected = s.anchor === day && s.end === day
  return { anchor: day, end: onlySelected ? s.end : null, selecting: true, toggleOff: onlySelected }
}

export function hoverDay(s: DaySelection, day: number): DaySelection {
  if (!s.selecting && !s.toggleOff) return s
  return {
    ...s,
    end: s.selecting ? day : s.end,
    toggleOff: s.toggleOff && day === s.anchor,
  }
}

export function releaseDay(s: DaySelection, day: number): DaySelection {
  if (s.toggleOff) return noSelection()
  return { ...s, selecting: false, end: day }
}

export function hasSelection(s: DaySelection): boolean {
  return s.anchor !== null && s.end !== null
}

// The selected days in grid order; none unless both bounds are set.
export function selectedDays(days: number[], s: DaySelection): number[] {
  if (s.anchor === null || s.end === null) return []
  const low = Math.min(s.anchor, s.end)
  const high = Math.max(s.anchor, s.end)
  return days.filter((day) => day >= low && day <= high)
}
