// "setting-store": the page's reactive copy of the settings table, re-read whenever
// any window announces `setting-updated`.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { emit, listen } from '@/platform'
import { settingService } from '@/services/settingService'
import type { Setting } from '@/services/settingKeys'
import { SETTING_UPDATED } from '@/events'

export { SETTING_UPDATED }

export const useSettingStore = defineStore('setting-store', () => {
  const setting = ref<Setting>({})
  const settingLoading = ref(true)
  let running: Promise<Setting> | null = null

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
      }
    })()
    running = read
    return read
  }

  // The saving page's own copy changes through its reload on the event.
  async function saveSetting(partial: Setting): Promise<void> {
    await settingService.saveSetting(partial as Record<string, unknown>)
    await emit(SETTING_UPDATED)
  }

  loadSetting()
    .catch((error) => console.error('reading the settings failed', error))
    .finally(() => (settingLoading.value = false))
  void listen(SETTING_UPDATED, () => {
    loadSetting().catch((error) => console.error('reading the settings failed', error))
  })

  return { setting, settingLoading, loadSetting, saveSetting }
})
