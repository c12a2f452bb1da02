// The host's file dialogs.
import { invoke } from './ipc'

// A folder chosen in the folder dialog, or null when it was cancelled.
export async function openFolderDialog(defaultPath?: string): Promise<string | null> {
  const chosen = await invoke<string | null>('plugin:dialog|open', {
    options: { directory: true, multiple: false, defaultPath },
  })
  return typeof chosen === 'string' ? chosen : null
}
