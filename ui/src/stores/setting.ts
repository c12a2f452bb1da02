// "setting-store": the page's reactive copy of the settings table, re-read whenever
// any window announces `setting-updated`.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { emit, listen } from '@/platform'
import { settingService } from '@/services/settingService'
import type { Setting } from '@/utils/settingKeys'
import { SETTING_UPDATED } from '@/events'

export { SETTING_UPDATED }

export const useSettingStore = defineStore('setting-store', () => {
  const setting = ref<Setting>({})
  const settingLoading = ref(true)
  let running: Promise<Setting> | null = null
  // A change announced while a read runs may have landed after that read looked:
  // one more read follows it, so the page never ends on an older copy.
  let changedDuringRead = false
  const reportReadFailure = (error: unknown) => console.error('reading the settings failed', error)

  // Concurrent callers share the one read that is running.
  function loadSetting(): Promise<Setting> {
    if (running) return running
    const read = (async () => {
      try {
        const result = await settingService.getSetting()
        setting.value = result
        return result
      } finally {
        running = null
        if (changedDuringRead) {
          changedDuringRead = false
          loadSetting().catch(reportReadFailure)
        }
      }
    })()
    running = read
    return read
  }

  function reloadAfterChange(): void {
    if (running) changedDuringRead = true
    else loadSetting().catch(reportReadFailure)
  }

  // The saving page's own copy changes through its reload on the event.
  async function saveSetting(partial: Setting): Promise<void> {
    await settingService.saveSetting(partial as Record<string, unknown>)
    await emit(SETTING_UPDATED)
  }

  loadSetting()
    .catch(reportReadFailure)
    .finally(() => (settingLoading.value = false))
  void listen(SETTING_UPDATED, reloadAfterChange)

  return { setting, settingLoading, loadSetting, saveSetting }
})
