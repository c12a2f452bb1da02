// The folder dialog. End-to-end tests cannot drive the system's dialog: a
// program started with --automation answers with the folder under this
// local-storage key when it is set ("" for a cancelled dialog).
import { openFolderDialog } from '@/platform'

export const AUTOMATION_FOLDER_KEY = 'pell-automation-folder-choice'

export async function chooseFolder(defaultPath?: string): Promise<string | null> {
  if (typeof window !== 'undefined' && window.__PELL_AUTOMATION__ === true) {
    const given = localStorage.getItem(AUTOMATION_FOLDER_KEY)
    if (given !== null) return given || null
  }
  return openFolderDialog(defaultPath)
}
