// Rows of `draft_todos` as the page holds them.

// An inbox item never has a `date`; the lists tell it from a dated to-do by that.
export interface DraftTodo {
  id: string
  title: string
  completed: boolean
  sort_order: number
  content?: string | null
  color?: string | null
  parent_id?: string | null

  children?: DraftTodo[]
  editing?: boolean
  fold?: boolean
}
