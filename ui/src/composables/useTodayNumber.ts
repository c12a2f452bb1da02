// Today as YYYYMMDD, following the wall clock: the date is compared on the day
// check's worker timer, so midnight, a night's suspend and a clock set either
// way all show within seconds. (A timer set for midnight runs on the monotonic
// clock: it misses a suspend and a clock that is set, and drifts at DST.)
import { onScopeDispose, ref, type Ref } from 'vue'
import { todayNumber } from '@/lib/date'
import { clearBackgroundInterval, setBackgroundInterval } from '@/lib/timers'
import { DAY_CHECK_MS } from '@/stores/calendar'

export function useTodayNumber(): Ref<number> {
  const today = ref(todayNumber())
  const timer = setBackgroundInterval(() => (today.value = todayNumber()), DAY_CHECK_MS)
  onScopeDispose(() => clearBackgroundInterval(timer))
  return today
}
