/// <reference types="vite/client" />

declare module '*.vue' {
  import type { DefineComponent } from 'vue'
  const component: DefineComponent<object, object, any>
  export default component
}

interface ImportMetaEnv {
  readonly VITE_ANALYTICS_SRC?: string
  readonly VITE_ANALYTICS_WEBSITE_ID?: string
}
