// The colour mode travels between windows through the web view's local storage.
import { useColorMode } from '@vueuse/core'

export const COLOR_MODE_KEY = 'pell-color-mode'

export function useSharedColorMode() {
  return useColorMode({ storageKey: COLOR_MODE_KEY, initialValue: 'light' })
}
