// Browser keys and the context menu that no window of the program offers.

const ALWAYS_BLOCKED = new Set(['F3', 'F5', 'F7'])
// Compared on the typed character: upper case stands for the combination with Shift.
const BLOCKED_WITH_CTRL = new Set(['f', 'g', 'G', 'r', 'R', 'j', 'p', 'P', 'u', 'S'])

export function isBlockedKey(event: Pick<KeyboardEvent, 'key' | 'ctrlKey'>): boolean {
  if (ALWAYS_BLOCKED.has(event.key)) return true
  return event.ctrlKey && BLOCKED_WITH_CTRL.has(event.key)
}

export function blockBrowserKeys(target: Document = document): void {
  target.addEventListener('contextmenu', (event) => event.preventDefault())
  target.addEventListener('keydown', (event) => {
    if (isBlockedKey(event)) event.preventDefault()
  })
}
