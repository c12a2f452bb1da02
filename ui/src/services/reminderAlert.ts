// A due reminder as the user meets it: the desktop notification with its sound,
// and the same title as a toast in the main window.
import { notify } from './notification'
import { showToast } from './toast'

export function alertReminder(title: string, sound: string): void {
  notify(title, sound).catch((error) => console.warn('reminder notification failed', error))
  showToast({ message: title, type: 'success' })
}
