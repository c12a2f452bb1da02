import { clsx, type ClassValue } from 'clsx'
import { twMerge } from 'tailwind-merge'

// Joins class lists; later classes win over conflicting earlier ones.
export function cn(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs))
}

// Width in pixels of the first `count` characters of the text, in the page's font.
export function measureTextWidth(text: string, count: number = text.length): number {
  const probe = document.createElement('span')
  probe.style.position = 'absolute'
  probe.style.visibility = 'hidden'
  probe.style.whiteSpace = 'pre'
  probe.textContent = [...text].slice(0, count).join('')
  document.body.appendChild(probe)
  const width = probe.getBoundingClientRect().width
  probe.remove()
  return width
}

export type ColorKind = 'text' | 'background'

// A style that sets the opacity of the named colour kinds of the classes
// `bg-surface` and `text-surface` (see styles/main.css) to percent / 100.
export function opacityStyle(percent: number, kinds: ColorKind[] = ['background']): Record<string, string> {
  const alpha = String(percent / 100)
  const style: Record<string, string> = {}
  if (kinds.includes('text')) style['--text-opacity'] = alpha
  if (kinds.includes('background')) style['--bg-opacity'] = alpha
  return style
}

// Maps 0..100 onto floor..100.
export function scaleOpacity(percent: number, floor: number): number {
  return (percent / 100) * (100 - floor) + floor
}
