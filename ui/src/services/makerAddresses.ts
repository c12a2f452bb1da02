// The maker's addresses are settings of the build (Vite variables); a build
// that names none gets the empty text, and the callers show or open nothing
// for it (the AI window falls back to the chat page the program carries).
type Env = Record<string, string | undefined>

export interface MakerAddresses {
  aiPage: string // VITE_AI_PAGE_URL: base of the AI window's page (HTTPS)
  productSite: string // VITE_PRODUCT_SITE_URL: the product website
  feedback: string // VITE_FEEDBACK_URL: the feedback form
  usageTips: string // VITE_USAGE_TIPS_URL: the usage-tips page
}

export function makerAddresses(env: Env = import.meta.env): MakerAddresses {
  const read = (name: string) => env[name]?.trim() ?? ''
  return {
    aiPage: read('VITE_AI_PAGE_URL'),
    productSite: read('VITE_PRODUCT_SITE_URL'),
    feedback: read('VITE_FEEDBACK_URL'),
    usageTips: read('VITE_USAGE_TIPS_URL'),
  }
}
