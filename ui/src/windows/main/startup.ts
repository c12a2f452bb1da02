// The main window's start-up, step by step: a failing step ends the sequence.
import { appVersion } from '@/platform'
import { trackEvent } from '@/services/analytics'
import { enableAutostart, isAutostartEnabled } from '@/services/autostart'
import { isSettingOn, settingPatch, settingValue, switchText, type Setting } from '@/utils/settingKeys'
import { autoSync } from '@/services/sync'
import { raisedMinVersion } from '@/services/versionGate'
import { useSettingStore } from '@/stores/setting'
import { postponeOverdue } from '@/components/todo/postponeNotice'
import { startTour } from './tour'

export async function runMainStartup(registerShortcuts: (setting: Setting) => Promise<void>): Promise<void> {
  const settings = useSettingStore()
  trackEvent('启动应用', { 开机自启: await isAutostartEnabled(), 版本: await appVersion() })
  const setting = await settings.loadSetting()
  await autoSync(false).catch((error) => console.warn('first synchronisation failed', error))
  const raised = raisedMinVersion(settingValue<string>(setting, 'minCompatibleVersion'))
  if (raised) await settings.saveSetting({ minCompatibleVersion: raised })
  if (!isSettingOn(setting, 'guideCompleted')) {
    await enableAutostart().catch((error) => console.warn('enabling autostart failed', error))
    startTour(() => settings.saveSetting(settingPatch('guideCompleted', switchText(true))))
  }
  await registerShortcuts(setting)
  await postponeOverdue()
}
