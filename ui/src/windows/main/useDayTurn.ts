// What the main window does when the day turns: overdue to-dos move to the new
// day whatever the list shows (the week strip is hidden in the mode "all") and
// whether the window is shown or not.
import { watch } from 'vue'
import { logFailure } from '@/lib/logFailure'
import { useCalendarStore } from '@/stores/calendar'

export function useDayTurn(postpone: () => Promise<void>): void {
  const calendar = useCalendarStore()
  watch(
    () => calendar.today,
    () => postpone().catch(logFailure('postponing overdue to-dos after the day changed')),
  )
}
