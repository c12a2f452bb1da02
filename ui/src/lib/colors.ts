// The to-do colours in list order (ordering by colour follows this table).

export type TodoColor = 'red' | 'orange' | 'yellow' | 'green' | 'blue' | 'indigo' | 'violet' | 'gray' | 'none'

export interface ColorEntry {
  value: TodoColor
  // The swatch of colour pickers.
  class: string
  // A list row of an item in this colour: a bar along its left edge.
  todoClass: string
}

const BAR = 'relative after:absolute after:left-0 after:top-0 after:h-full after:w-1.5 after:block '

// Literal class texts so that the style build sees every one of them.
export const colors: ColorEntry[] = [
  { value: 'red', class: 'bg-red-500', todoClass: BAR + 'after:bg-red-500' },
  { value: 'orange', class: 'bg-orange-500', todoClass: BAR + 'after:bg-orange-500' },
  { value: 'yellow', class: 'bg-yellow-500', todoClass: BAR + 'after:bg-yellow-500' },
  { value: 'green', class: 'bg-green-500', todoClass: BAR + 'after:bg-green-500' },
  { value: 'blue', class: 'bg-blue-500', todoClass: BAR + 'after:bg-blue-500' },
  { value: 'indigo', class: 'bg-indigo-500', todoClass: BAR + 'after:bg-indigo-500' },
  { value: 'violet', class: 'bg-violet-500', todoClass: BAR + 'after:bg-violet-500' },
  { value: 'gray', class: 'bg-gray-500', todoClass: BAR + 'after:bg-gray-500' },
  { value: 'none', class: 'border-2', todoClass: '' },
]

// Position in the table; null and unknown values count as "none".
export function colorIndex(color: string | null | undefined): number {
  const index = colors.findIndex((entry) => entry.value === color)
  return index === -1 ? colors.length - 1 : index
}

export function colorEntry(color: string | null | undefined): ColorEntry {
  return colors[colorIndex(color)]
}
