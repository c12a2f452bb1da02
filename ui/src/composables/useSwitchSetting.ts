// A switch setting as a flag: read by its key's rule, written as "true" / "false"
// through the setting store, so that every window hears of the change.
import { computed } from 'vue'
import { isSettingOn, settingPatch, switchText, type SwitchKeyName } from '@/utils/settingKeys'
import { useSettingStore } from '@/stores/setting'

export function useSwitchSetting(key: SwitchKeyName) {
  const settings = useSettingStore()
  const on = computed(() => isSettingOn(settings.setting, key))

  function set(value: boolean): Promise<void> {
    return settings.saveSetting(settingPatch(key, switchText(value)))
  }

  // Answers the new state.
  async function toggle(): Promise<boolean> {
    const next = !on.value
    await set(next)
    return next
  }

  return { on, set, toggle }
}
