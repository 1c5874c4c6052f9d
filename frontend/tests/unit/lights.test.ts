import { describe, expect, it } from 'vitest'
import { effectScope, nextTick } from 'vue'
import { switchPosition, useLights, type LightsState } from '../../src/lights'
import { lamps, panelState, recorder } from './lights-fixture'

function setup(overrides: Partial<LightsState> = {}) {
  const rec = recorder()
  const state = panelState(overrides)
  const lights = effectScope().run(() => useLights(state, rec.api, rec.showToast))!
  return { rec, state, lights }
}

const last = <T>(list: T[]): T | undefined => list[list.length - 1]
const settled = () => new Promise((r) => setTimeout(r, 0))

describe('position words', () => {
  it.each([
    [1, ['single']],
    [2, ['left', 'right']],
    [3, ['left', 'middle', 'right']],
    [4, ['first', 'second', 'third', 'fourth']],
    [5, ['left', 'middle', 'right', undefined, undefined]],
    [6, ['first', 'second', 'third', 'fourth', 'fifth', 'sixth']],
    [7, ['left', 'middle', 'right', undefined, undefined, undefined, undefined]],
  ])('%i lights', (n, words) => {
    expect(Array.from({ length: n }, (_, i) => switchPosition(i, n))).toEqual(words)
  })
})

describe('visible and controllable lights', () => {
  const all = ['left', 'middle', 'right', 'single', 'first', 'second', 'third', 'fourth', 'fifth', 'sixth']
  type Row = [number, Partial<LightsState>, number[], number[]]
  it.each<Row>([
    // n, settings, visible indices, controllable indices (among all lights)
    ...[1, 2, 3, 4, 5, 6, 7].map((n): Row => [n, {}, [...Array(n).keys()], [...Array(n).keys()]]),
    [1, { col1: { visibleSwitches: ['single'], controllableSwitches: [] } }, [0], []],
    [2, { col2: { visibleSwitches: ['right'], controllableSwitches: ['left', 'right'] } }, [1], [0, 1]],
    [2, { col3: { visibleSwitches: [], controllableSwitches: [] } }, [0, 1], [0, 1]],
    [3, { col3: { visibleSwitches: ['left', 'right'], controllableSwitches: ['right'] } }, [0, 2], [2]],
    [4, { col4: { visibleSwitches: ['first', 'fourth'], controllableSwitches: ['fourth'] } }, [0, 3], [3]],
    [5, { col3: { visibleSwitches: all, controllableSwitches: all } }, [0, 1, 2], [0, 1, 2]],
    [6, { col6: { visibleSwitches: [], controllableSwitches: all } }, [], [0, 1, 2, 3, 4, 5]],
    [7, { col3: { visibleSwitches: ['middle'], controllableSwitches: ['middle'] } }, [1], [1]],
    // a list the controller left unset puts no limit on that aspect
    [3, { col3: { visibleSwitches: null, controllableSwitches: ['left'] } }, [0, 1, 2], [0]],
    [5, { col3: { visibleSwitches: ['left'] } }, [0], [0, 1, 2, 3, 4]],
    // something that is not a table counts as no table
    [3, { col3: 'left' as never }, [0, 1, 2], [0, 1, 2]],
  ])('%i lights with %j', (n, settings, visible, controllable) => {
    const { lights, state } = setup({ lightDevices: lamps(n), ...settings })
    expect(lights.visibleLights.value.map((l) => l.entity_id)).toEqual(visible.map((i) => `switch.l${i + 1}`))
    expect(state.lightDevices.map((l) => lights.isLightControllable(l))).toEqual(
      state.lightDevices.map((_, i) => controllable.includes(i)),
    )
  })
})

describe('light names', () => {
  const blank = { col1: { single: '' }, col2: { left: '', right: '' }, col4: {}, col6: {} }
  it.each([
    ['no names', 2, null, ['开关1', '开关2']],
    ['empty col2, col3 left name', 2, { ...blank, col3: { left: '窗边', middle: '', right: '' } }, ['窗边', '开关2']],
    ['single', 1, { ...blank, col1: { single: '主灯' } }, ['主灯']],
    ['col3 by position', 3, { col3: { left: 'L', middle: 'M', right: '' } }, ['L', 'M', '开关3']],
    ['col4, col3 fills the first three', 4, { col4: { first: '', second: 'B', fourth: 'D' }, col3: { left: 'x', middle: 'y', right: 'z' } }, ['x', 'B', 'z', 'D']],
    ['five use col3 then numbers', 5, { col3: { left: 'a', middle: 'b', right: 'c' } }, ['a', 'b', 'c', '开关4', '开关5']],
    ['col6', 6, { col6: { first: '1号', sixth: '6号' } }, ['1号', '开关2', '开关3', '开关4', '开关5', '6号']],
    ['non-text names ignored', 2, { col2: { left: 7, right: { x: 1 } }, col3: 'x' }, ['开关1', '开关2']],
  ])('%s', (_label, n, names, expected) => {
    const { lights, state } = setup({ lightDevices: lamps(n), switchNames: names as never })
    expect(state.lightDevices.map((l) => lights.lightName(l))).toEqual(expected)
  })

  it('three lights with only left and right visible keep their own names', () => {
    const col3 = { visibleSwitches: ['left', 'right'], controllableSwitches: ['left', 'right'] }
    const named = setup({ lightDevices: lamps(3), col3, switchNames: { col3: { left: 'L', middle: 'M', right: 'R' } } })
    expect(named.lights.visibleLights.value.map((l) => named.lights.lightName(l))).toEqual(['L', 'R'])
    const plain = setup({ lightDevices: lamps(3), col3 })
    expect(plain.lights.visibleLights.value.map((l) => plain.lights.lightName(l))).toEqual(['开关1', '开关3'])
  })
})

describe('window size', () => {
  const fa = { freshAirEnabled: true, freshAirDevices: [{ entity_id: 'fan.f1', state: 'off', fanMode: 'low' }] }
  it.each([
    ['fresh-air only', { freshAirOnlyMode: true }, [300, 240]],
    ['both only-modes: fresh-air size', { freshAirOnlyMode: true, lightOnlyMode: true, lightDevices: lamps(4) }, [300, 240]],
    ['light only, none visible', { lightOnlyMode: true }, [320, 70]],
    ['light only, none visible, fresh air', { lightOnlyMode: true, ...fa }, [320, 190]],
    ['light only, 1', { lightOnlyMode: true, lightDevices: lamps(1) }, [200, 230]],
    ['light only, 2', { lightOnlyMode: true, lightDevices: lamps(2) }, [280, 230]],
    ['light only, 3', { lightOnlyMode: true, lightDevices: lamps(3) }, [320, 230]],
    ['light only, 1, fresh air', { lightOnlyMode: true, lightDevices: lamps(1), ...fa }, [320, 320]],
    ['light only, 3, fresh air', { lightOnlyMode: true, lightDevices: lamps(3), ...fa }, [320, 320]],
    ['light only, 4', { lightOnlyMode: true, lightDevices: lamps(4) }, [280, 390]],
    ['light only, 5', { lightOnlyMode: true, lightDevices: lamps(5) }, [320, 390]],
    ['light only, 6', { lightOnlyMode: true, lightDevices: lamps(6) }, [320, 390]],
    ['light only, 4, fresh air', { lightOnlyMode: true, lightDevices: lamps(4), ...fa }, [320, 480]],
    ['light only, 6, fresh air', { lightOnlyMode: true, lightDevices: lamps(6), ...fa }, [320, 480]],
    ['light only, 7', { lightOnlyMode: true, lightDevices: lamps(7) }, [320, 550]],
    ['light only, 9', { lightOnlyMode: true, lightDevices: lamps(9) }, [320, 550]],
    ['light only, 9, fresh air', { lightOnlyMode: true, lightDevices: lamps(9), ...fa }, [320, 640]],
    ['light only, 10', { lightOnlyMode: true, lightDevices: lamps(10) }, [320, 710]],
    ['light only, 12', { lightOnlyMode: true, lightDevices: lamps(12) }, [320, 710]],
    ['light only counts visible lights, not lightEnabled', { lightOnlyMode: true, lightEnabled: false, lightDevices: lamps(5), col3: { visibleSwitches: ['left'] } }, [200, 230]],
    ['air conditioner alone', {}, [360, 600]],
    ['lights disabled: no sidebar', { lightEnabled: false, lightDevices: lamps(2) }, [360, 600]],
    ['no visible light: no sidebar', { lightEnabled: true, lightDevices: lamps(2), col2: { visibleSwitches: [] } }, [360, 600]],
    ['fresh-air enabled without units: no sidebar', { freshAirEnabled: true }, [360, 600]],
    ['fresh-air sidebar', fa, [440, 600]],
    ['light sidebar', { lightEnabled: true, lightDevices: lamps(2) }, [450, 600]],
    ['both sidebars', { lightEnabled: true, lightDevices: lamps(2), ...fa }, [530, 600]],
  ])('%s', (_label, overrides, [width, height]) => {
    const { lights, rec } = setup(overrides as Partial<LightsState>)
    lights.resizeWindow()
    expect(rec.calls).toEqual([['setWindowSize', width, height]])
  })

  it('follows layout changes before the redraw, and stays quiet otherwise', async () => {
    const { state, rec, lights } = setup({ lightEnabled: true, lightDevices: lamps(2) })
    expect(lights.showLightSidebar.value).toBe(true)
    state.toastText = 'x'
    state.freshAirFan = '高速'
    await nextTick()
    expect(rec.calls).toEqual([])

    lights.onLightStatusPush({ entityId: 'switch.l2', state: 'on' })
    await nextTick()
    expect(rec.calls).toEqual([['setWindowSize', 450, 600]])

    state.lightOnlyMode = true
    await nextTick()
    expect(last(rec.calls)).toEqual(['setWindowSize', 280, 230])
  })
})

describe('light taps', () => {
  it('a lit light goes off once the call succeeds, with its name', async () => {
    const { state, rec, lights } = setup({ lightDevices: lamps(2, [0]), switchNames: { col2: { left: '吊灯', right: '' } } })
    await lights.tapLight(state.lightDevices[0])
    expect(rec.calls).toContainEqual(['controlLight', 'switch.l1', 'turn_off'])
    expect(state.lightDevices.map((l) => l.state)).toEqual(['off', 'off'])
    expect(rec.toasts).toEqual([['吊灯已关', 'success']])

    await lights.tapLight(state.lightDevices[1])
    expect(rec.calls).toContainEqual(['controlLight', 'switch.l2', 'turn_on'])
    expect(state.lightDevices[1].state).toBe('on')
    expect(last(rec.toasts)).toEqual(['开关2已开', 'success'])
  })

  it('a failed call leaves the light and says so', async () => {
    const { state, rec, lights } = setup({ lightDevices: lamps(1) })
    rec.failNext('controlLight')
    await lights.tapLight(state.lightDevices[0])
    expect(state.lightDevices[0].state).toBe('off')
    expect(rec.toasts).toEqual([['灯光控制失败', 'error']])
  })

  it('a light that may not be switched sends nothing', async () => {
    const { state, rec, lights } = setup({ lightDevices: lamps(3, [0]), col3: { visibleSwitches: ['left'], controllableSwitches: [] } })
    await lights.tapLight(state.lightDevices[0])
    expect(rec.calls).toEqual([])
    expect(state.lightDevices[0].state).toBe('on')
    expect(rec.toasts).toEqual([['无权操作此灯光', 'info']])
  })

  it('a light removed while its call was in flight is not brought back', async () => {
    const { state, lights } = setup({ lightDevices: lamps(2) })
    const tap = lights.tapLight(state.lightDevices[0])
    state.lightDevices = lamps(1, [0]).map((l) => ({ ...l, entity_id: 'switch.other' }))
    await tap
    expect(state.lightDevices).toEqual([{ entity_id: 'switch.other', device_name: '<b>dev1</b>', state: 'on' }])
  })
})

describe('fresh-air taps', () => {
  const unit = (state = 'off', fanMode = 'low') => ({
    freshAirEnabled: true,
    freshAirDevices: [
      { entity_id: 'fan.a', state, fanMode },
      { entity_id: 'fan.b', state: 'off', fanMode: 'high' },
    ],
    freshAirPower: state === 'fan_only' ? 'on' : 'off',
    freshAirFan: '低速',
  })

  it('power switches at once and stays after success', async () => {
    const { state, rec, lights } = setup(unit())
    const tap = lights.tapFreshAirPower()
    expect(state.freshAirPower).toBe('on')
    await tap
    expect(rec.calls).toEqual([['controlFreshAir', 'fan.a', 'power', 'on']])
    expect(rec.toasts).toEqual([['新风已开启', 'success']])
    await lights.tapFreshAirPower()
    expect(last(rec.calls)).toEqual(['controlFreshAir', 'fan.a', 'power', 'off'])
    expect(last(rec.toasts)).toEqual(['新风已关闭', 'success'])
  })

  it('a failed power call flips back', async () => {
    const { state, rec, lights } = setup(unit('fan_only'))
    rec.failNext('controlFreshAir')
    const tap = lights.tapFreshAirPower()
    expect(state.freshAirPower).toBe('off')
    await tap
    expect(state.freshAirPower).toBe('on')
    expect(rec.toasts).toEqual([['新风控制失败', 'error']])
  })

  it('fan taps send the speed while running and nothing while off', async () => {
    const { state, rec, lights } = setup(unit('fan_only'))
    await lights.tapFreshAirFan('高速')
    expect(rec.calls).toEqual([['controlFreshAir', 'fan.a', 'fan', 'high']])
    expect(state.freshAirFan).toBe('高速')
    expect(rec.toasts).toEqual([['新风风速: 高速', 'success']])

    rec.failNext('controlFreshAir')
    const tap = lights.tapFreshAirFan('中速')
    expect(state.freshAirFan).toBe('中速')
    await tap
    expect(state.freshAirFan).toBe('高速')
    expect(last(rec.toasts)).toEqual(['新风风速切换失败', 'error'])

    state.freshAirPower = 'off'
    await lights.tapFreshAirFan('低速')
    expect(rec.calls).toHaveLength(2)
    expect(state.freshAirFan).toBe('高速')
  })

  it('without a unit nothing is sent', async () => {
    const { rec, lights } = setup({ freshAirEnabled: true, freshAirPower: 'on' })
    await lights.tapFreshAirPower()
    await lights.tapFreshAirFan('低速')
    expect(rec.calls).toEqual([])
    expect(lights.freshAirEntityId.value).toBe('')
  })
})

describe('pushes', () => {
  it('light status: the named switch changes, an unknown one changes nothing', () => {
    const { state, lights } = setup({ lightDevices: [...lamps(2), { entity_id: 'switch.l1', state: 'off' }] })
    const before = state.lightDevices
    lights.onLightStatusPush({ entityId: 'switch.nope', state: 'on' })
    expect(state.lightDevices).toBe(before)
    lights.onLightStatusPush({ entityId: 'switch.l1', state: 'on' })
    expect(state.lightDevices.map((l) => l.state)).toEqual(['on', 'off', 'off'])
    expect(before[0].state).toBe('off')
    lights.onLightStatusPush(null)
  })

  it('light settings: present tables replace, null ones are kept', () => {
    const { state, lights } = setup({ lightEnabled: true, lightDevices: lamps(3), col3: { visibleSwitches: ['left'] } })
    lights.onLightSettingsUpdate({ col3: null, switchNames: { col3: { left: '新名' } } })
    expect(lights.visibleLights.value.map((l) => lights.lightName(l))).toEqual(['新名'])
    expect(state.lightEnabled).toBe(true)
    lights.onLightSettingsUpdate({ col3: { visibleSwitches: ['left', 'right'] }, lightEnabled: false })
    expect(lights.visibleLights.value).toHaveLength(2)
    expect(lights.showLightSidebar.value).toBe(false)
  })

  it('fresh-air status: known unit updated, unknown unit still sets power and fan', () => {
    const { state, lights } = setup({
      freshAirEnabled: true,
      freshAirDevices: [{ entity_id: 'fan.a', state: 'off', fanMode: 'low' }],
    })
    lights.onFreshAirStatusPush({ entityId: 'fan.zz', state: 'fan_only', fanMode: 'MIDDLE' })
    expect([state.freshAirPower, state.freshAirFan]).toEqual(['on', '中速'])
    expect(state.freshAirDevices[0]).toEqual({ entity_id: 'fan.a', state: 'off', fanMode: 'low' })

    lights.onFreshAirStatusPush({ entityId: 'fan.a', state: 'off', fanMode: '' })
    expect([state.freshAirPower, state.freshAirFan]).toEqual(['off', '中速'])
    expect(state.freshAirDevices[0]).toEqual({ entity_id: 'fan.a', state: 'off', fanMode: '' })

    lights.onFreshAirStatusPush({ entityId: 'fan.a', state: 'fan_only', fanMode: 'turbo' })
    expect([state.freshAirPower, state.freshAirFan]).toEqual(['on', 'turbo'])
  })
})

describe('close', () => {
  it('a failed close is logged', async () => {
    const { rec, lights } = setup()
    const logged: unknown[][] = []
    rec.api.log = { error: (...a) => logged.push(a) }
    rec.failNext('closeWindow')
    lights.closeWindow()
    await settled()
    expect(rec.calls).toEqual([['closeWindow']])
    expect(logged[0][0]).toBe('关闭窗口失败:')
  })
})
