/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, any>
  export default component
}

interface ImportMetaEnv {
  readonly VITE_ANALYTICS_SRC?: string
  readonly VITE_ANALYTICS_WEBSITE_ID?: string
  // The maker's addresses (services/makerAddresses.ts).
  readonly VITE_AI_PAGE_URL?: string
  readonly VITE_PRODUCT_SITE_URL?: string
  readonly VITE_FEEDBACK_URL?: string
  readonly VITE_USAGE_TIPS_URL?: string
}
