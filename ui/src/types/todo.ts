// Rows of `todos` and `todo_repeat_items` as the page holds them.

export type RepeatKind = 'daily' | 'weekly' | 'monthly'

export interface Todo {
  id: string
  title: string
  completed: boolean
  date: number
  sort_order: number
  content?: string | null
  color?: string | null
  repeat?: RepeatKind | null
  // Indices enclosed in commas, ",0,4,".
  repeat_days?: string | null
  repeat_start_date?: number | null
  repeat_end_date?: number | null
  // true always, false never, absent: as the setting `postponeAuto` says.
  postpone_auto?: boolean | null
  time?: string | null
  parent_id?: string | null

  // Page-only fields, never columns of `todos`.
  todo_id?: string
  deleted?: number
  repeat_virtual?: boolean
  children?: Todo[]
  editing?: boolean
  fold?: boolean
}

export interface TodoRepeatItem {
  id: string
  todo_id: string
  title: string
  completed: boolean
  date: number
  sort_order: number
  content?: string | null
  color?: string | null
  // Stored 0 or 1; 1 hides the occurrence.
  deleted: number
  time?: string | null
  parent_id?: string | null
}
