// Desktop notifications: a title and one of the system's notification sounds.
import { isPermissionGranted, requestPermission, sendNotification } from '@/platform'

export const NOTIFICATION_SOUNDS = [
  'Default',
  'IM',
  'Mail',
  'Reminder',
  'SMS',
  ...['Alarm', ...Array.from({ length: 9 }, (_, i) => `Alarm${i + 2}`)],
  ...['Call', ...Array.from({ length: 9 }, (_, i) => `Call${i + 2}`)],
]

let permission: boolean | null = null

async function hasPermission(): Promise<boolean> {
  if (permission === null) permission = await isPermissionGranted()
  if (!permission) permission = (await requestPermission()) === 'granted'
  return permission
}

// Without permission nothing is shown and nothing is reported.
export async function notify(title: string, sound = 'Default'): Promise<void> {
  if (!(await hasPermission())) return
  await sendNotification({ title, sound })
}
