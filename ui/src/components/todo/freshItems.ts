// The items a list opened empty by itself (Enter or Escape on the last row, the
// add button) whose title nobody has typed into yet. Such an item goes again when
// its first edit ends without a title, whichever way the edit ends.
const fresh = new Set<string>()
// Items on their way out of the list: an add must not take one of them as the
// empty row to type into, since the removal takes it away under the keys.
const going = new Set<string>()

export function markFresh(id: string): void {
  fresh.add(id)
}

// Whether the item was still fresh; it is not any longer.
export function takeFresh(id: string): boolean {
  return fresh.delete(id)
}

// Runs `removal` of the item with the item marked as going meanwhile.
export async function whileGoing(id: string, removal: () => Promise<void>): Promise<void> {
  going.add(id)
  try {
    await removal()
  } finally {
    going.delete(id)
  }
}

export const isGoing = (id: string): boolean => going.has(id)
