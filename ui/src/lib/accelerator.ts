// A key press as the accelerator text of a global shortcut, such as "Ctrl+Shift+K".

export type KeyPress = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS', 'AltGraph', 'Super', 'Hyper'])

const KEY_NAMES: Record<string, string> = {
  ' ': 'Space',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Escape: 'Esc',
  Enter: 'Enter',
}

function keyName(key: string): string {
  if (MODIFIER_KEYS.has(key)) return ''
  if (key in KEY_NAMES) return KEY_NAMES[key]
  return [...key].length === 1 ? key.toUpperCase() : key
}

// Modifiers alone give a text ending in "+"; no modifier gives "".
export function toAccelerator(event: KeyPress): string {
  const parts: string[] = []
  if (event.ctrlKey) parts.push('Ctrl')
  else if (event.metaKey) parts.push('Cmd')
  if (event.altKey) parts.push('Alt')
  if (event.shiftKey) parts.push('Shift')
  if (parts.length === 0) return ''
  parts.push(keyName(event.key))
  return parts.join('+')
}

// The value that one key press gives a shortcut field: a whole accelerator, or
// "" (no shortcut) for a press without one or a modifier held alone.
export function shortcutValueOf(press: KeyPress): string {
  const accelerator = toAccelerator(press)
  return accelerator && !accelerator.endsWith('+') ? accelerator : ''
}
