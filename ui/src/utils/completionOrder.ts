// The overview and the mini window renumber a whole list after a completion
// move, sub-to-dos included, rather than only its top-level items.
import type { Setting } from '@/utils/settingKeys'
import { completionMove, type Orderable } from './ordering'

// The list in its new order, numbered 1 to n, or null when nothing moves.
export function numberedCompletionMove<T extends Orderable>(list: T[], item: T, setting: Setting): T[] | null {
  const moved = completionMove(list, item, setting)
  if (!moved) return null
  moved.forEach((entry, i) => (entry.sort_order = i + 1))
  return moved
}
