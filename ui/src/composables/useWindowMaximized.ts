// Whether a window is maximised: read at once and again after each resize (after
// a burst of resizes, when `debounceMs` is given). A failed read keeps the last
// known state and says why on the console. `stop` ends the listening; a scope
// (a component) that ends calls it too.
import { getCurrentScope, onScopeDispose, ref } from 'vue'
import { useDebounceFn } from '@vueuse/core'
import { logFailure } from '@/lib/logFailure'
import type { AppWindow } from '@/platform'

export type MaximizedSource = Pick<AppWindow, 'isMaximized' | 'onResized'>

export function useWindowMaximized(win: MaximizedSource, debounceMs = 0) {
  const maximized = ref(false)
  let stopped = false

  async function read(): Promise<void> {
    const value = await win.isMaximized().catch(logFailure('reading the maximised state', 'warn'))
    if (typeof value === 'boolean' && !stopped) maximized.value = value
  }
  const readAfterResize = debounceMs > 0 ? useDebounceFn(read, debounceMs) : read

  void read()
  const listening = win.onResized(() => {
    if (!stopped) void readAfterResize()
  })
  listening.catch(logFailure('listening for resizes', 'warn'))

  // The listener may arrive after the stop: it is removed as soon as it does.
  function stop(): void {
    if (stopped) return
    stopped = true
    // A listener that never came was reported above.
    listening.then((off) => off()).catch(() => {})
  }
  if (getCurrentScope()) onScopeDispose(stop)

  return { maximized, stop }
}
