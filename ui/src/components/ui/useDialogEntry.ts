// The life of one dialog of a page container: its open flag sits in the status
// store while it is open, any close that is not a confirm counts as a cancel,
// and exactly one of the two callbacks runs before the entry leaves its list.
import { onMounted, watch, type Ref } from 'vue'
import { useStatusStore } from '@/stores/status'

interface DialogEntryRules {
  open: Ref<boolean>
  onCancel?: () => unknown
  remove: () => void
}

export function useDialogEntry(rules: DialogEntryRules) {
  const status = useStatusStore()
  let settled = false

  onMounted(() => status.putDialog(rules.open))

  watch(rules.open, (open) => {
    if (open) return
    status.putDialog(rules.open)
    if (!settled) {
      settled = true
      void rules.onCancel?.()
    }
    rules.remove()
  })

  // Closes the dialog as confirmed and runs `action`, once.
  function confirm(action: () => unknown): void {
    if (settled) return
    settled = true
    rules.open.value = false
    void action()
  }

  function cancel(): void {
    rules.open.value = false
  }

  return { confirm, cancel }
}
