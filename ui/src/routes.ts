// Location path -> root component and window label. Each root component is its own chunk.
import type { Component } from 'vue'

export interface Route {
  path: string
  label: string
  load: () => Promise<{ default: Component }>
}

export const routes: Route[] = [
  { path: '/', label: 'main', load: () => import('./windows/main/App.vue') },
  { path: '/overview', label: 'overview', load: () => import('./windows/overview/AppOverview.vue') },
  { path: '/mini', label: 'mini', load: () => import('./windows/mini/AppMini.vue') },
  { path: '/mask', label: 'mask', load: () => import('./windows/mask/AppMask.vue') },
  { path: '/setting', label: 'setting', load: () => import('./windows/setting/AppSetting.vue') },
  { path: '/draft', label: 'draft', load: () => import('./windows/draft/AppDraft.vue') },
  { path: '/ai', label: 'ai', load: () => import('./windows/ai/AppAi.vue') },
]

// Exact match on the location path; an unknown path mounts nothing. The main
// window's record names the page file itself, which stands for "/".
export function routeFor(path: string): Route | undefined {
  const routePath = path === '/index.html' ? '/' : path
  return routes.find((route) => route.path === routePath)
}
