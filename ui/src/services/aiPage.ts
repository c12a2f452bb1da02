// The page that the AI window frames: the maker's address, a build setting
// (VITE_AI_PAGE_URL, an HTTPS address), or by default the chat page that the
// program carries, served from an origin of its own that holds no command grant.
import { makerAddresses } from './makerAddresses'

export const BUILT_IN_AI_PAGE = 'pell://ai/'

export type ColorModeName = 'dark' | 'light'

export function aiPageBase(env: Record<string, string | undefined> = import.meta.env): string {
  return makerAddresses(env).aiPage || BUILT_IN_AI_PAGE
}

// End-to-end tests put a page of theirs in the frame; only a program started
// with --automation reads this key.
export const AUTOMATION_AI_PAGE_KEY = 'pell-automation-ai-page'

export function windowAiPageBase(): string {
  const automated = typeof window !== 'undefined' && window.__PELL_AUTOMATION__ === true
  return (automated && localStorage.getItem(AUTOMATION_AI_PAGE_KEY)) || aiPageBase()
}

// Mode and version go in as they are.
export function aiPageUrl(base: string, mode: ColorModeName, version: string): string {
  return `${base}${base.endsWith('/') ? '' : '/'}ai?mode=${mode}&appVersion=${version}`
}

// Scheme, host and port, written as the browser writes a message's origin.
// (URL.origin gives "null" for a scheme of our own, so it is built by hand.)
export function pageOrigin(url: string): string {
  try {
    const parsed = new URL(url)
    return `${parsed.protocol}//${parsed.host}`
  } catch {
    return ''
  }
}
