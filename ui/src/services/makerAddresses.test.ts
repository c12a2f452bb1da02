import { describe, expect, it } from 'vitest'
import { makerAddresses } from './makerAddresses'

describe('makerAddresses', () => {
  it('reads each address of the build, trimmed, and the empty text for one it lacks', () => {
    expect(makerAddresses({ VITE_PRODUCT_SITE_URL: ' https://pell.example/ ', VITE_FEEDBACK_URL: 'https://pell.example/feedback' })).toEqual({
      aiPage: '',
      productSite: 'https://pell.example/',
      feedback: 'https://pell.example/feedback',
      usageTips: '',
    })
  })
})
