import { describe, expect, it } from 'vitest'
import { aiPageBase, aiPageUrl, pageOrigin, BUILT_IN_AI_PAGE } from './aiPage'

describe('AI page address', () => {
  it.each([
    ['https://ai.example/', 'dark', '1.2.3', 'https://ai.example/ai?mode=dark&appVersion=1.2.3'],
    ['https://ai.example/app', 'light', '1.2.3', 'https://ai.example/app/ai?mode=light&appVersion=1.2.3'],
    ['pell://ai/', 'dark', 'v 1', 'pell://ai/ai?mode=dark&appVersion=v 1'],
  ] as const)('%s in %s mode', (base, mode, version, url) => {
    expect(aiPageUrl(base, mode, version)).toBe(url)
  })

  it.each([
    ['https://ai.example/ai?mode=dark', 'https://ai.example'],
    ['https://ai.example:443/x', 'https://ai.example'],
    ['http://127.0.0.1:8123/stub/ai?mode=light', 'http://127.0.0.1:8123'],
    ['pell://ai/ai?mode=dark&appVersion=1', 'pell://ai'],
    ['not a url', ''],
  ])('the origin of %s', (url, origin) => {
    expect(pageOrigin(url)).toBe(origin)
  })

  it('takes the build setting, else the page the program carries', () => {
    expect(aiPageBase({ VITE_AI_PAGE_URL: ' https://ai.example/ ' })).toBe('https://ai.example/')
    expect(aiPageBase({ VITE_AI_PAGE_URL: '  ' })).toBe(BUILT_IN_AI_PAGE)
    expect(aiPageBase({})).toBe(BUILT_IN_AI_PAGE)
  })
})
