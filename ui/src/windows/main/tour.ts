// The first-run tour over the main window's parts.
import { driver, type DriveStep } from 'driver.js'
import 'driver.js/dist/driver.css'
import { makerAddresses, type MakerAddresses } from '@/services/makerAddresses'
import { useStatusStore, type DialogFlag } from '@/stores/status'

const STEPS: DriveStep[] = [
  { element: '#tomato-clock', popover: { title: '番茄时钟', description: '点击这里启动番茄时钟。', side: 'bottom', align: 'start' } },
  { element: '#countdown', popover: { title: '倒计时', description: '点击这里设置倒计时。', side: 'bottom', align: 'end' } },
  { element: '#tool-menu', popover: { title: '功能菜单', description: '点击这里显示功能菜单。', side: 'bottom', align: 'end' } },
  { element: '#week-tabs', popover: { title: '日期切换', description: '点击这里切换日期。', side: 'bottom', align: 'start' } },
  { element: '#todo-list', popover: { title: '待办列表', description: '在这里管理当前日期的待办。', side: 'top', align: 'start' } },
]

// The last step points at 关于's 意见反馈 only in a build that names a feedback form,
// the one case in which 关于 shows that button.
export function tourSteps(addresses: Pick<MakerAddresses, 'feedback'> = makerAddresses()): DriveStep[] {
  const closing = addresses.feedback
    ? '如果觉得哪里需要改进，欢迎来意见反馈！菜单 > 关于 > 意见反馈'
    : '一切就绪，开始管理你的待办吧！'
  return [...STEPS, { popover: { title: '开始使用', description: closing } }]
}

// Marks the overlay and panel of each dialog that asks the user (see styles/main.css).
export const ASKING_DIALOG = '[data-asks-user]'

// Runs by itself; `onDone` once the last step is passed or Escape ends it. The
// tour stands on the window's stack of dialogs, so that Escape takes it down
// instead of hiding the window under it.
export function startTour(onDone: () => Promise<unknown>): void {
  const status = useStatusStore()
  let ended = false
  const flag: DialogFlag = {
    get value() {
      return !ended
    },
    set value(open: boolean) {
      if (!open) end()
    },
  }
  function end(): void {
    if (ended) return
    ended = true
    status.putDialog(flag)
    onDone().catch((error) => console.error('recording the end of the tour failed', error))
    tour.destroy()
  }
  const tour = driver({
    steps: tourSteps(),
    showProgress: true,
    progressText: '{{current}} / {{total}}',
    nextBtnText: '知道了',
    prevBtnText: '返回',
    doneBtnText: '完成',
    // The close button is hidden, but a screen reader still names it.
    closeBtnLabel: '关闭',
    allowClose: false,
    allowKeyboardControl: false,
    // A dialog that asks the user something (an update offer, a confirmation)
    // stands above the tour and takes clicks and keys while the tour waits.
    allowedElements: ASKING_DIALOG,
    // Called as the last step is passed; the tour is then taken down by hand.
    onDestroyStarted: end,
  })
  status.putDialog(flag)
  tour.drive()
}
