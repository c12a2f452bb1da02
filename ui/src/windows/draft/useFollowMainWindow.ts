// The inbox stands beside the main window, bottom-aligned and as tall as it,
// and follows it when it moves or changes size.
import { onUnmounted } from 'vue'
import { getCurrentWindow, getWindow, type UnlistenFn } from '@/platform'
import { getSidePosition } from '@/services/windowService'

export function useFollowMainWindow(): void {
  const win = getCurrentWindow()
  const offs: UnlistenFn[] = []
  let stopped = false

  async function follow(): Promise<void> {
    const main = await getWindow('main')
    if (!main) return
    const [size, scale] = await Promise.all([win.outerSize(), win.scaleFactor()])
    const width = size.width / scale
    const answer = await getSidePosition(width, size.height / scale, main)
    if ('center' in answer) return
    await win.setPosition({ x: answer.x * scale, y: answer.y * scale })
    await win.setSize({ width: width * scale, height: answer.height * scale })
  }
  const followed = () => void follow().catch((error) => console.error('following the main window failed', error))

  // A main window that does not exist now is not followed later.
  void (async () => {
    const main = await getWindow('main')
    if (!main || stopped) return
    offs.push(await main.onMoved(followed), await main.onResized(followed))
    if (stopped) offs.forEach((off) => off())
  })().catch((error) => console.error('listening to the main window failed', error))

  onUnmounted(() => {
    stopped = true
    offs.forEach((off) => off())
  })
}
