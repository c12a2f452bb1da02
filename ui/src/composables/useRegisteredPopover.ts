// A popover's open flag in the window's dialog list while it is open, so that
// Escape closes it before whatever lies under it. A popover that goes away open
// (its row reloaded) takes its flag along, so that no Escape is spent on it.
import { onUnmounted, watch, type Ref } from 'vue'
import { useStatusStore } from '@/stores/status'

export function useRegisteredPopover(open: Ref<boolean>): void {
  const status = useStatusStore()
  watch(open, () => status.putDialog(open))
  onUnmounted(() => {
    open.value = false
    status.putDialog(open)
  })
}
