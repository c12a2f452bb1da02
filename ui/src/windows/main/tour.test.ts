import { describe, expect, it } from 'vitest'
import { tourSteps } from './tour'

describe('tourSteps', () => {
  it.each([
    ['a build that names a feedback form points at 关于 > 意见反馈', 'https://example.com/feedback', true],
    ['a build without one names no 意见反馈, which its 关于 lacks', '', false],
  ])('%s', (_, feedback, named) => {
    const steps = tourSteps({ feedback })
    const last = steps.at(-1)!
    expect(last.popover?.title).toBe('开始使用')
    expect(String(last.popover?.description).includes('意见反馈')).toBe(named)
    expect(steps.map((step) => step.element ?? null)).toEqual([
      '#tomato-clock',
      '#countdown',
      '#tool-menu',
      '#week-tabs',
      '#todo-list',
      null,
    ])
  })
})
