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
  { value: 'red', class: 'bg-todo-red', todoClass: BAR + 'after:bg-todo-red' },
  { value: 'orange', class: 'bg-todo-orange', todoClass: BAR + 'after:bg-todo-orange' },
  { value: 'yellow', class: 'bg-todo-yellow', todoClass: BAR + 'after:bg-todo-yellow' },
  { value: 'green', class: 'bg-todo-green', todoClass: BAR + 'after:bg-todo-green' },
  { value: 'blue', class: 'bg-todo-blue', todoClass: BAR + 'after:bg-todo-blue' },
  { value: 'indigo', class: 'bg-todo-indigo', todoClass: BAR + 'after:bg-todo-indigo' },
  { value: 'violet', class: 'bg-todo-violet', todoClass: BAR + 'after:bg-todo-violet' },
  { value: 'gray', class: 'bg-todo-gray', todoClass: BAR + 'after:bg-todo-gray' },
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
