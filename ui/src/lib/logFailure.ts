// A rejection handler for work whose failure shows the user nothing: the
// console says what failed and why.
export function logFailure(what: string, level: 'error' | 'warn' = 'error') {
  return (error: unknown): void => {
    console[level](`${what} failed`, error)
  }
}
