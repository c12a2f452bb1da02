// Pasted text to new to-dos: one line each, Markdown or numbered list markers
// optional, "title: description", indented lines as sub-to-dos.
import type { Dayjs } from 'dayjs'
import { toDateNumber } from '@/lib/date'
import type { Todo } from '@/types/todo'

export type ParsedTodo = Pick<Todo, 'id' | 'title' | 'completed' | 'date' | 'sort_order' | 'content' | 'parent_id'>

const MARKER = /^(?:\d+\.|[-*+] (?:\[x\]|\[ \])?)/
const DONE = /^[-*+] \[x\] /

interface LineParts {
  level: number
  title: string
  description: string | null
  completed: boolean
}

export function parseLine(line: string): LineParts {
  const indent = line.length - line.trimStart().length
  const trimmed = line.trim()
  const split = trimmed.indexOf(': ')
  const head = split === -1 ? trimmed : trimmed.slice(0, split)
  return {
    level: Math.floor(indent / 2),
    title: head.replace(MARKER, '').trim(),
    description: split === -1 ? null : trimmed.slice(split + 2).trim(),
    completed: DONE.test(trimmed),
  }
}

// Every indented line becomes a sub-to-do of the last top-level line: the lists
// show one level of sub-to-dos, so a deeper one would be out of sight and out
// of reach. Indented lines before any top-level line are dropped; they still
// use up their sort order number.
export function parseTodosText(
  text: string,
  makeId: () => string,
  date: string | Date | Dayjs,
  firstSortOrder: number,
): ParsedTodo[] {
  if (typeof text !== 'string' || text === '') return []
  const day = toDateNumber(date)
  const out: ParsedTodo[] = []
  let parent: ParsedTodo | null = null
  let sortOrder = firstSortOrder
  for (const line of text.split('\n')) {
    if (line.trim() === '') continue
    const parts = parseLine(line)
    const order = sortOrder++
    if (parts.level > 0 && !parent) continue
    const todo: ParsedTodo = {
      id: makeId(),
      title: parts.title,
      completed: parts.completed,
      date: day,
      sort_order: order,
      content: parts.description,
      parent_id: parts.level > 0 && parent ? parent.id : null,
    }
    if (parts.level === 0) parent = todo
    out.push(todo)
  }
  return out
}
