// The global shortcuts of the main window, registered anew from the settings.
import { emitTo } from '@/platform'
import { registerShortcut, unregisterAllShortcuts } from '@/services/shortcut'
import { showWindow, toggleWindow } from '@/services/windowService'
import type { Setting } from '@/utils/settingKeys'
import { ADD_TODO } from '@/events'

export interface ShortcutActions {
  toggleMini(): unknown
}

export async function registerMainShortcuts(setting: Setting, actions: ShortcutActions): Promise<void> {
  await unregisterAllShortcuts()
  const shortcuts = setting.shortcuts ?? {}
  const table: Array<[string | undefined, () => unknown]> = [
    [shortcuts.miniWindow, actions.toggleMini],
    [shortcuts.mainWindow, () => toggleWindow('main')],
    [
      shortcuts.addTodo,
      async () => {
        await showWindow('main')
        await emitTo('main', ADD_TODO)
      },
    ],
  ]
  for (const [accelerator, action] of table) if (accelerator) await registerShortcut(accelerator, action)
}
