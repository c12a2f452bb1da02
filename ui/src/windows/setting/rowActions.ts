// The settings rows whose change does more than save one key.
import { ref } from 'vue'
import { disableAutostart, enableAutostart, isAutostartEnabled } from '@/services/autostart'
import { notify } from '@/services/notification'
import { settingPatch, switchText } from '@/utils/settingKeys'
import { startSync, syncOptionsFrom } from '@/services/sync'
import { showToast } from '@/services/toast'
import { checkUpdate } from '@/services/updater'
import { useSettingStore } from '@/stores/setting'

// Start with the session: the switch shows what the host answers, read at
// start and after each change.
export function useAutostartSwitch() {
  const enabled = ref(false)
  const read = async () => (enabled.value = await isAutostartEnabled())
  void read()

  async function set(on: boolean): Promise<void> {
    let done = true
    try {
      await (on ? enableAutostart() : disableAutostart())
    } catch (error) {
      console.warn('switching autostart failed', error)
      done = (await isAutostartEnabled()) === on
    }
    if (done) showToast({ message: `已${on ? '启用' : '禁用'}开机自启！`, type: on ? 'success' : 'info' })
    else showToast({ message: '设置开机自启失败', type: 'error' })
    await read()
  }

  return { enabled, set }
}

// The user hears the sound before it is kept.
export async function chooseSound(sound: string): Promise<void> {
  await notify('当前声音是：' + sound, sound).catch((error) => console.warn('playing the sound failed', error))
  await useSettingStore().saveSetting(settingPatch('notificationSound', sound))
}

// One check at a time from this page.
let checking = false

export async function checkUpdateByHand(): Promise<void> {
  showToast({ message: '正在检查更新...', type: 'info' })
  if (checking) return
  checking = true
  try {
    if ((await checkUpdate()) === null) showToast({ message: '当前已经是最新版本', type: 'success' })
  } catch (error) {
    console.warn('checking for updates failed', error)
  } finally {
    checking = false
  }
}

export function syncByHand(): Promise<void> {
  const { protocol, url, username, password } = syncOptionsFrom(useSettingStore().setting)
  return startSync({ protocol, url, username, password })
}

export async function switchMiniWindow(on: boolean): Promise<void> {
  await useSettingStore().saveSetting(settingPatch('miniWindow.enable', switchText(on)))
  showToast({ message: `已${on ? '开启' : '关闭'}浮窗！`, type: on ? 'success' : 'info' })
}
