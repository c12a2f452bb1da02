import { toRaw } from 'vue'

// The ids of an item's family: the item, the children it carries and any entry of
// the list that names it as parent.
export interface FamilyMember {
  id: string
  parent_id?: string | null
  children?: FamilyMember[]
}

export function familyIds(item: FamilyMember, list: readonly FamilyMember[]): Set<string> {
  const ids = new Set([item.id, ...(item.children ?? []).map((child) => child.id)])
  for (const entry of list) if (entry.parent_id === item.id) ids.add(entry.id)
  return ids
}

// The list without the item's family.
export function withoutFamily<T extends FamilyMember>(item: FamilyMember, list: readonly T[]): T[] {
  const ids = familyIds(item, list)
  return list.filter((entry) => !ids.has(entry.id))
}

// Gives each top-level item its sub-items, in list order, as `children`; an
// unchanged family keeps its array. Answers the top-level items in list order.
// Index loops: on a reactive list they cost a fraction of its iterators.
export function attachChildren<T extends FamilyMember>(list: readonly T[]): T[] {
  const top: T[] = []
  const childrenById = new Map<string, FamilyMember[]>()
  for (let i = 0; i < list.length; i++) {
    const item = list[i]
    if (!item.parent_id) continue
    const siblings = childrenById.get(item.parent_id)
    if (siblings) siblings.push(item)
    else childrenById.set(item.parent_id, [item])
  }
  for (let i = 0; i < list.length; i++) {
    const item = list[i]
    if (item.parent_id) continue
    top.push(item)
    const children = childrenById.get(item.id) ?? []
    const current = toRaw(item).children
    if (current?.length !== children.length || current.some((c, k) => toRaw(c) !== toRaw(children[k]))) {
      item.children = children
    }
  }
  return top
}
