// Desktop notifications through the host.
import { invoke } from './ipc'

export function isPermissionGranted(): Promise<boolean> {
  return invoke<boolean>('plugin:notification|is_permission_granted')
}

// "granted" when the page may notify.
export function requestPermission(): Promise<string> {
  return invoke<string>('plugin:notification|request_permission')
}

export function sendNotification(options: { title: string; sound?: string }): Promise<void> {
  return invoke('plugin:notification|notify', { options })
}
