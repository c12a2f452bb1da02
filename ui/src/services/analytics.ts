// The analytics script: loaded only when the build names its address and site
// identifier; without it `trackEvent` does nothing.

declare global {
  interface Window {
    umami?: { track: (name: string, data?: Record<string, unknown>) => unknown }
  }
}

export function analyticsSettings(env: Record<string, string | undefined> = import.meta.env) {
  const src = env.VITE_ANALYTICS_SRC?.trim() ?? ''
  const websiteId = env.VITE_ANALYTICS_WEBSITE_ID?.trim() ?? ''
  return src && websiteId ? { src, websiteId } : null
}

export function loadAnalytics(settings = analyticsSettings()): void {
  if (!settings || document.querySelector('script[data-website-id]')) return
  const script = document.createElement('script')
  script.defer = true
  script.src = settings.src
  script.dataset.websiteId = settings.websiteId
  script.dataset.autoTrack = 'false'
  document.body.appendChild(script)
}

export function trackEvent(name: string, data: Record<string, unknown>): void {
  try {
    window.umami?.track(name, data)
  } catch (error) {
    console.warn('analytics event failed', error)
  }
}
