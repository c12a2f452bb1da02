// A text area as high as its text, between the heights its own CSS sets
// (min-height, max-height); beyond the maximum it scrolls.
import { nextTick, onMounted, watch, type Ref } from 'vue'

export function fitToText(area: HTMLTextAreaElement): void {
  // From "auto" the scroll height is the text's own height, not the last one set.
  area.style.height = 'auto'
  const style = getComputedStyle(area)
  const borders = parseFloat(style.borderTopWidth) + parseFloat(style.borderBottomWidth)
  area.style.height = `${area.scrollHeight + borders}px`
}

// Fits `area` when it mounts and whenever `text` changes (set from outside);
// the answer fits it now, for an input event that comes before the text does.
export function useAutoGrow(area: Ref<HTMLTextAreaElement | undefined>, text: () => string): () => void {
  const fit = () => {
    if (area.value) fitToText(area.value)
  }
  onMounted(fit)
  watch(text, () => void nextTick(fit), { flush: 'post' })
  return fit
}
