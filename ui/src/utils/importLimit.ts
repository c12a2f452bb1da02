// The most to-dos one import adds. A day's list and a month's cells draw all
// their rows at once, and the windows share one web process: a larger paste
// would hold every window for seconds. Refused before anything is written.
export const MAX_IMPORTED_TODOS = 10_000

// The toast's text for an import of `count` to-dos, or null when it may go ahead.
export function importRefusal(count: number): string | null {
  return count > MAX_IMPORTED_TODOS ? `一次最多导入 ${MAX_IMPORTED_TODOS} 条待办，这次有 ${count} 条` : null
}
