import { describe, expect, it } from 'vitest'
import { routeFor } from './routes'

describe('routeFor', () => {
  it.each([
    ['/', 'main'],
    ['/index.html', 'main'],
    ['/overview', 'overview'],
    ['/mini', 'mini'],
    ['/mask', 'mask'],
    ['/setting', 'setting'],
    ['/draft', 'draft'],
    ['/ai', 'ai'],
    ['/overview/', undefined],
    ['/unknown', undefined],
  ])('%s', (path, label) => expect(routeFor(path)?.label).toBe(label))
})
