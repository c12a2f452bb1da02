// Global shortcuts belong to the process: the last registration of an accelerator wins.
import { Channel, invoke } from '@/platform'

interface ShortcutEvent {
  shortcut: string
  id: number
  state: 'Pressed' | 'Released'
}

// This page's handler channels by accelerator, closed when their shortcut goes.
const handlers = new Map<string, Channel<ShortcutEvent>>()

function closeHandler(accelerator: string): void {
  handlers.get(accelerator)?.close()
  handlers.delete(accelerator)
}

// Failures are ignored: a shortcut that cannot be had simply does nothing.
export async function unregisterShortcut(accelerator: string): Promise<void> {
  if (!accelerator) return
  closeHandler(accelerator)
  try {
    if (await invoke<boolean>('plugin:global-shortcut|is_registered', { shortcut: accelerator })) {
      await invoke('plugin:global-shortcut|unregister', { shortcuts: [accelerator] })
    }
  } catch (error) {
    console.warn(`unregistering shortcut ${accelerator} failed`, error)
  }
}

export async function registerShortcut(accelerator: string, action: () => unknown): Promise<void> {
  await unregisterShortcut(accelerator)
  const handler = new Channel<ShortcutEvent>((event) => {
    if (event.state === 'Pressed') void action()
  })
  handlers.set(accelerator, handler)
  try {
    await invoke('plugin:global-shortcut|register', { shortcuts: [accelerator], handler })
  } catch (error) {
    closeHandler(accelerator)
    console.warn(`registering shortcut ${accelerator} failed`, error)
  }
}

export async function unregisterAllShortcuts(): Promise<void> {
  for (const accelerator of [...handlers.keys()]) closeHandler(accelerator)
  try {
    await invoke('plugin:global-shortcut|unregister_all')
  } catch (error) {
    console.warn('unregistering all shortcuts failed', error)
  }
}
