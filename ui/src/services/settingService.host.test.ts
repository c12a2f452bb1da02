// Saving settings on the real SQL service: a list is replaced whole, and a save
// that fails part of the way leaves every stored setting as it was. Runs when the
// run has a SQL bridge (see test-support/README.md).
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { useSqlBridge } from '../../test-support/sqlBridge'
import { storedSettingRows } from '../../test-support/storedSettings'
import { dbService } from './dbService'
import { settingService } from './settingService'

const seeded = { mode: 'dark', countdown: { repeatWeekDays: ['1', '3', '4'], time: '09:00' } }
const seededRows = {
  'countdown.repeatWeekDays.0': '1',
  'countdown.repeatWeekDays.1': '3',
  'countdown.repeatWeekDays.2': '4',
  'countdown.time': '09:00',
  mode: 'dark',
}

describe('saving settings on the real SQL service', () => {
  const bridge = useSqlBridge()
  beforeEach(async () => {
    await bridge.reset()
    await settingService.saveSetting(seeded)
  })
  afterEach(() => dbService.db.execute('DROP TRIGGER IF EXISTS refuse_setting'))

  it('replaces a list whole and keeps the settings that the save leaves out', async () => {
    expect(await storedSettingRows()).toEqual(seededRows)
    await settingService.saveSetting({ countdown: { repeatWeekDays: ['2'] } })
    expect(await storedSettingRows()).toEqual({
      'countdown.repeatWeekDays.0': '2',
      'countdown.time': '09:00',
      mode: 'dark',
    })
  })

  it('a save refused at its last row leaves every setting as it was, the list included', async () => {
    await dbService.db.execute(
      "CREATE TRIGGER refuse_setting BEFORE INSERT ON settings WHEN NEW.key = 'mode' " +
        "BEGIN SELECT RAISE(ABORT, 'refused'); END",
    )
    const save = settingService.saveSetting({ countdown: { repeatWeekDays: ['2', '5'] }, mode: 'light' })
    await expect(save).rejects.toContain('refused')
    expect(await storedSettingRows()).toEqual(seededRows)
    // The connection is usable again and the next save goes through.
    await dbService.db.execute('DROP TRIGGER refuse_setting')
    await settingService.saveSetting({ countdown: { repeatWeekDays: ['2', '5'] }, mode: 'light' })
    expect(await storedSettingRows()).toMatchObject({ 'countdown.repeatWeekDays.1': '5', mode: 'light' })
  })
})
