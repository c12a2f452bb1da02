// Where a drop-down list of a field goes: below the field when it fits there,
// else on the side with more room, no higher than that room (it scrolls).
export interface DropdownPlacement {
  above: boolean
  height: number
}

// `top` and `bottom` are the field's edges in the window, `wanted` the list's
// full height, `margin` the room kept free at the window's edges and the field.
export function dropdownPlacement(
  field: { top: number; bottom: number },
  windowHeight: number,
  wanted: number,
  margin = 4,
): DropdownPlacement {
  const below = windowHeight - field.bottom - 2 * margin
  const above = field.top - 2 * margin
  if (below >= wanted || below >= above) return { above: false, height: Math.min(wanted, Math.max(below, 0)) }
  return { above: true, height: Math.min(wanted, above) }
}
