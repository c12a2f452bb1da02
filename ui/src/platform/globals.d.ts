export {}

declare global {
  interface Window {
    __PELL_WINDOW__?: { label: string }
    __PELL_AUTOMATION__?: boolean
    __pellIpc?: {
      event(name: string, payload: unknown): void
      channel(id: number, index: number, message: unknown): void
    }
    __pell?: {
      invoke: (identifier: string, args?: Record<string, unknown>) => Promise<unknown>
      listen: (
        event: string,
        handler: (event: { event: string; payload: unknown }) => void,
        options?: { target?: string },
      ) => Promise<() => void>
      emit: (event: string, payload?: unknown) => Promise<void>
    }
  }
}
