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
