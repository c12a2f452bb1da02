// Moving the overdue to-dos that postpone to today.
import { emit } from '@/platform'
import { todayNumber } from '@/lib/date'
import { settingService } from '@/services/settingService'
import { todoService } from '@/services/todoService'
import type { Todo } from '@/types/todo'
import { collectPostponed } from '@/utils/postpone'
import { isSettingOn } from '@/utils/settingKeys'
import { TODOS_POSTPONED } from '@/events'

// Answers how many moved; `writeDates` stores the moved ones' new dates together.
export async function postponeOverdue(writeDates: (moved: Todo[]) => Promise<void>): Promise<number> {
  const setting = await settingService.getSetting()
  const overdue = await todoService.getNeedPostponeTodos(isSettingOn(setting, 'postponeAuto'))
  if (overdue.length === 0) return 0
  const moved = await collectPostponed(overdue, todoService, todayNumber())
  await writeDates(moved)
  await emit(TODOS_POSTPONED)
  return moved.length
}
