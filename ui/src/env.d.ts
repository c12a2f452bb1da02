/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, any>
  export default component
}

interface ImportMetaEnv {
  readonly VITE_ANALYTICS_SRC?: string
  readonly VITE_ANALYTICS_WEBSITE_ID?: string
  // The AI window's page: an HTTPS address of the maker's; unset, the chat page the program carries.
  readonly VITE_AI_PAGE_URL?: string
}
