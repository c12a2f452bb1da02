// The items a list opened empty by itself (Enter or Escape on the last row, the
// add button) whose title nobody has typed into yet. Such an item goes again when
// its first edit ends without a title, whichever way the edit ends.
const fresh = new Set<string>()

export function markFresh(id: string): void {
  fresh.add(id)
}

// Whether the item was still fresh; it is not any longer.
export function takeFresh(id: string): boolean {
  return fresh.delete(id)
}
