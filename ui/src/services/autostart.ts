// Start with the desktop session, as the settings window and the first run switch it.
import { disableAutostart, enableAutostart, isAutostartEnabled as askAutostart } from '@/platform'

export { enableAutostart, disableAutostart }

// An unanswerable question counts as "not enabled" rather than failing the caller.
export async function isAutostartEnabled(): Promise<boolean> {
  try {
    return await askAutostart()
  } catch (error) {
    console.warn('reading the autostart state failed', error)
    return false
  }
}
