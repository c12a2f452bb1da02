// A new value of a shortcut row: saved, the old key let go, and the main window
// told to register every shortcut anew.
import { emit } from '@/platform'
import { settingPatch, settingValue } from '@/utils/settingKeys'
import { unregisterShortcut } from '@/services/shortcut'
import { showToast } from '@/services/toast'
import { useSettingStore } from '@/stores/setting'
import { SHORTCUT_UPDATED } from '@/events'
import { inOrder } from './settingSaves'
import type { ShortcutKeyName } from './settingRows'

// Pressing Ctrl+Shift+K with a shortcut set first clears it (Ctrl alone), then
// sets it: the changes run in that order.
export function changeShortcut(key: ShortcutKeyName, name: string, value: string): Promise<void> {
  return inOrder(() => applyChange(key, name, value))
}

async function applyChange(key: ShortcutKeyName, name: string, value: string): Promise<void> {
  const settings = useSettingStore()
  const old = settingValue<string | undefined>(await settings.loadSetting(), key) ?? ''
  await settings.saveSetting(settingPatch(key, value))
  await unregisterShortcut(old)
  // Also after a clear: another row may hold the key just let go, and only the
  // main window's registration from the settings brings it back.
  await emit(SHORTCUT_UPDATED)
  if (value) showToast({ message: `已将${name}快捷键设为 ${value}！`, type: 'success' })
  else showToast({ message: `已将${name}快捷键取消！`, type: 'info' })
}
