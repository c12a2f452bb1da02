// Global shortcuts belong to the process: the last registration of an accelerator wins.
import {
  Channel,
  isGlobalShortcutRegistered,
  registerGlobalShortcut,
  unregisterAllGlobalShortcuts,
  unregisterGlobalShortcut,
  type ShortcutEvent,
} from '@/platform'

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
    if (await isGlobalShortcutRegistered(accelerator)) await unregisterGlobalShortcut(accelerator)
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
    await registerGlobalShortcut(accelerator, handler)
  } catch (error) {
    closeHandler(accelerator)
    console.warn(`registering shortcut ${accelerator} failed`, error)
  }
}

export async function unregisterAllShortcuts(): Promise<void> {
  for (const accelerator of [...handlers.keys()]) closeHandler(accelerator)
  try {
    await unregisterAllGlobalShortcuts()
  } catch (error) {
    console.warn('unregistering all shortcuts failed', error)
  }
}
