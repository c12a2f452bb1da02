// Keeps a window's always-on-top state equal to the setting `alwaysOnTop`: once
// the settings are read (a fresh install has no value, which means off, while the
// window may have been made on top) and on every change after. The calls go one
// after another, so the last one made is the state that stays.
import { watch } from 'vue'
import { serialQueue } from '@/lib/serialQueue'
import type { AppWindow } from '@/platform'
import { useSettingStore } from '@/stores/setting'
import { isSettingOn } from '@/utils/settingKeys'

export function usePinFollowsSetting(win: Pick<AppWindow, 'setAlwaysOnTop'>, what: string): void {
  const settings = useSettingStore()
  const inOrder = serialQueue()
  watch(
    () => (settings.settingLoading ? undefined : isSettingOn(settings.setting, 'alwaysOnTop')),
    (pinned) => {
      if (pinned === undefined) return
      inOrder(() => win.setAlwaysOnTop(pinned)).catch((error) => console.warn(`pinning ${what} failed`, error))
    },
    { immediate: true },
  )
}
