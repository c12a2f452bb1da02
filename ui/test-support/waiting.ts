// How long a page test waits for what the real host brings about (vi.waitFor's
// own second is too short for a busy machine): only a hung run reaches it, so
// the verdict never depends on the machine's speed.
export const HOST_WAIT = { timeout: 30_000, interval: 20 }
