import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import { connectedRoom, mountPanel, runningStatus, settle, type Responses } from './fakeNative'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
})
afterEach(() => {
  vi.useRealTimers()
})

const text = (w: VueWrapper, sel: string) => w.find(sel).text()
const toastText = (w: VueWrapper) => (w.find('.toast').exists() ? w.find('.toast').text() : null)
const toastKind = (w: VueWrapper) =>
  ['info', 'success', 'error', 'warning'].find((k) => w.find('.toast').classes().includes(k))
const disabled = (w: VueWrapper, sel: string) => w.find(sel).attributes('disabled') !== undefined
const buttons = (w: VueWrapper) => [disabled(w, '.adjust-btn.minus'), disabled(w, '.adjust-btn.plus')]

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms)
  await settle()
}

// A connected, running panel with the notices of getting there already gone.
async function running(status: Record<string, unknown> = {}, responses: Responses = {}, room = {}) {
  const mounted = await mountPanel(responses)
  mounted.native.emit('register-ack', { ...connectedRoom, ...room })
  mounted.native.emit('status-push', { ...runningStatus, ...status })
  await advance(3000)
  return mounted
}

async function tapCell(w: VueWrapper, grid: string, label: string) {
  const cell = w.findAll(`${grid} .grid-btn`).find((c) => c.find('.label').text() === label)
  if (!cell) throw new Error(`no ${label} cell`)
  await cell.trigger('click')
  await settle()
}

describe('temperature buttons', () => {
  it.each([
    ['at the lowest set point', { setTemp: 16 }, {}, [true, false]],
    ['at the highest set point', { setTemp: 30 }, {}, [false, true]],
    ['inside the limits', { setTemp: '24.5' }, {}, [false, false]],
    ['without a set point', { setTemp: '--' }, {}, [false, false]],
    ['in 自动', { mode: 'auto' }, {}, [true, true]],
    ['in 送风', { mode: 'fan_only' }, {}, [true, true]],
    ['in 除湿', { mode: 'dry' }, {}, [true, true]],
    ['when off', { power: 'off' }, {}, [true, true]],
    ['without control', { allowClientControl: false }, {}, [true, true]],
  ])('%s: minus/plus disabled = %j', async (_name, status, room, want) => {
    const { wrapper } = await running(status, {}, room)
    expect(buttons(wrapper)).toEqual(want)
  })

  it.each([
    ['自动', 'auto', '智能调节'],
    ['送风', 'fan_only', '无需调温'],
    ['除湿', 'dry', '智能除湿'],
  ])('in %s the display shows the mode name small, no unit, and its chip', async (name, mode, chip) => {
    const { wrapper } = await running({ mode })
    expect(text(wrapper, '.val')).toBe(name)
    expect(wrapper.find('.val').classes()).toContain('small')
    expect(wrapper.find('.unit').exists()).toBe(false)
    expect(text(wrapper, '.current-label')).toBe(chip)
  })

  it('refuses a step past the limit counted from 20 when there is no set point', async () => {
    const { wrapper, native } = await running({ setTemp: '--', maxTemp: 20 })
    await wrapper.find('.adjust-btn.plus').trigger('click')
    await settle()
    expect(toastText(wrapper)).toBe('已达最高温度20°C')
    expect(toastKind(wrapper)).toBe('error')
    expect(native.calls('AdjustTemp')).toEqual([])
  })

  it('refuses a step below the lowest set point', async () => {
    const { wrapper, native } = await running({ setTemp: '--', minTemp: 20 })
    await wrapper.find('.adjust-btn.minus').trigger('click')
    await settle()
    expect(toastText(wrapper)).toBe('已达最低温度20°C')
    expect(native.calls('AdjustTemp')).toEqual([])
  })

  it('locks both buttons while a step is in flight and gives up after 3 s', async () => {
    const { wrapper, native } = await running({ setTemp: '--' })
    await wrapper.find('.adjust-btn.plus').trigger('click')
    await settle()
    expect(native.calls('AdjustTemp')).toEqual([['up']])
    expect(buttons(wrapper)).toEqual([true, true])
    expect(text(wrapper, '.val')).toBe('--') // the tap itself never changes the set point
    await advance(2999)
    expect(toastText(wrapper)).toBeNull()
    await advance(1)
    expect(toastText(wrapper)).toBe('请求超时，请重试')
    expect(toastKind(wrapper)).toBe('error')
    expect(native.log.warn).toHaveBeenCalledWith('调温请求超时，重置 isAdjusting 状态')
    expect(buttons(wrapper)).toEqual([false, false])

    // A late acknowledgement is still applied.
    native.emit('adjust-ack', { result: 0, newSetTemp: 25 })
    await settle()
    expect(text(wrapper, '.val')).toBe('25')
  })

  it('a failed call says "操作失败" and frees the buttons', async () => {
    const { wrapper } = await running({}, { AdjustTemp: new Error('not connected') })
    await wrapper.find('.adjust-btn.minus').trigger('click')
    await settle()
    expect(toastText(wrapper)).toBe('操作失败')
    expect(buttons(wrapper)).toEqual([false, false])
    await advance(3000)
    expect(toastText(wrapper)).toBeNull() // the time-out was cancelled: no second notice
  })

  it('after "温度已设定" both buttons stay locked for 2 s', async () => {
    const { wrapper, native } = await running()
    await wrapper.find('.adjust-btn.plus').trigger('click')
    native.emit('adjust-ack', { result: 0, newSetTemp: 25 })
    await settle()
    expect(text(wrapper, '.val')).toBe('25')
    expect(toastText(wrapper)).toBe('温度已设定')
    expect(toastKind(wrapper)).toBe('success')
    expect(buttons(wrapper)).toEqual([true, true])
    await advance(1999)
    expect(buttons(wrapper)).toEqual([true, true])
    await advance(1)
    expect(buttons(wrapper)).toEqual([false, false])

    // The first step's time-out is gone: it must not end the second step.
    await wrapper.find('.adjust-btn.plus').trigger('click')
    await settle()
    await advance(1500)
    expect(toastText(wrapper)).toBeNull()
    expect(buttons(wrapper)).toEqual([true, true])
    expect(native.calls('AdjustTemp')).toEqual([['up'], ['up']])
  })

  it.each([
    [{ result: -5 }, '该区域已禁用控制', 'warning', 5000],
    [{ result: -5, msg: '管理员已锁定' }, '管理员已锁定', 'warning', 5000],
    [{ result: 1, reasonCode: 429 }, '请稍后再试', 'info', 3000],
    [{ result: 1, reasonCode: 429, msg: '太快了' }, '太快了', 'info', 3000],
    [{ result: 2 }, '设定失败', 'error', 3000],
    [{ result: 2, msg: '' }, '设定失败', 'error', 3000],
    [{ result: 2, msg: '设备离线' }, '设备离线', 'error', 3000],
  ])('acknowledgement %j shows "%s" (%s) for %d ms', async (ack, message, kind, duration) => {
    const { wrapper, native } = await running()
    native.emit('adjust-ack', ack)
    await settle()
    expect(toastText(wrapper)).toBe(message)
    expect(toastKind(wrapper)).toBe(kind)
    expect(text(wrapper, '.val')).toBe('24')
    await advance(duration - 1)
    expect(toastText(wrapper)).toBe(message)
    await advance(1)
    expect(toastText(wrapper)).toBeNull()
  })
})

describe('power', () => {
  it.each([
    ['送风', { mode: 'fan_only', power: 'off' }, ['on', 'fan_only']],
    ['an unknown mode', { mode: 'eco', power: 'off' }, ['on', 'cool']],
    ['制热', { mode: 'heat', power: 'standby' }, ['on', 'heat']],
    ['running', {}, ['off', null]],
  ])('from %s sends %j', async (_name, status, args) => {
    const { wrapper, native } = await running(status)
    await wrapper.find('.bottom-power-btn').trigger('click')
    await settle()
    expect(native.calls('TogglePower')).toEqual([args])
    expect(toastText(wrapper)).toBe(args[0] === 'on' ? '请注意关好门窗' : null)
    expect(text(wrapper, '.bottom-power-btn')).toBe(args[0] === 'on' ? '开启空调' : '正在运行')
  })

  it('acknowledgements switch the button, and only switching off has a notice', async () => {
    const { wrapper, native } = await running({ power: 'off' })
    native.emit('power-ack', { result: 0, power: 'on' })
    await settle()
    expect(text(wrapper, '.bottom-power-btn')).toBe('正在运行')
    expect(wrapper.find('.bottom-power-btn').classes()).toContain('active')
    expect(toastText(wrapper)).toBeNull()
    native.emit('power-ack', { result: 0, power: 'off' })
    await settle()
    expect(text(wrapper, '.bottom-power-btn')).toBe('开启空调')
    expect(wrapper.find('.fluid-panel-wrapper').classes()).toContain('power-off')
    expect(toastText(wrapper)).toBe('已关闭')
    native.emit('power-ack', { result: 3 })
    await settle()
    expect(toastText(wrapper)).toBe('开关机失败')
    expect(toastKind(wrapper)).toBe('error')
  })

  it('a failed call says "开关机失败"; without control the button does nothing', async () => {
    const { wrapper, native } = await running({}, { TogglePower: new Error('x') })
    await wrapper.find('.bottom-power-btn').trigger('click')
    await settle()
    expect(toastText(wrapper)).toBe('开关机失败')
    native.emit('status-push', { ...runningStatus, allowClientControl: false })
    await settle()
    await wrapper.find('.bottom-power-btn').trigger('click')
    expect(native.calls('TogglePower')).toHaveLength(1)
  })
})

describe('mode, fan and swing cells', () => {
  it.each([
    ['.mode-grid', '制热', 'SetMode', 'heat', '切换到制热模式'],
    ['.mode-grid', '送风', 'SetMode', 'fan_only', '切换到送风模式'],
    ['.mode-grid', '制冷', 'SetMode', 'cool', '切换到制冷模式'],
    ['.fan-grid', '中速', 'SetFan', 'medium', '切换到中速'],
    ['.swing-grid', '档位1', 'SetSwing', '1', '摆风: 1'],
    ['.swing-grid', '上下', 'SetSwing', 'vertical', '摆风: 上下'],
  ])('%s %s sends %s(%s) and says "%s"', async (grid, label, method, value, notice) => {
    const { wrapper, native } = await running({ swingModes: ['off', 'vertical', '1'] })
    await tapCell(wrapper, grid, label)
    expect(native.calls(method)).toEqual([[value]])
    expect(toastText(wrapper)).toBe(notice)
    expect(toastKind(wrapper)).toBe('info')
    // Nothing changes until the acknowledgement.
    const before: Record<string, string> = { '.mode-grid': '制冷', '.fan-grid': '自动', '.swing-grid': '关闭' }
    expect(text(wrapper, `${grid} .grid-btn.active`)).toBe(before[grid])
  })

  it.each([
    ['.mode-grid', '制热', 'SetMode', '模式切换失败'],
    ['.fan-grid', '高速', 'SetFan', '风速切换失败'],
    ['.swing-grid', '关闭', 'SetSwing', '摆风切换失败'],
  ])('a failed %s call says "%s"', async (grid, label, method, notice) => {
    const { wrapper } = await running({ swingModes: ['off'] }, { [method]: new Error('x') })
    await tapCell(wrapper, grid, label)
    expect(toastText(wrapper)).toBe(notice)
    expect(toastKind(wrapper)).toBe('error')
  })

  it.each([
    ['off', { power: 'off' }],
    ['without control', { allowClientControl: false }],
  ])('%s the cells do nothing and show nothing', async (_name, status) => {
    const { wrapper, native } = await running({ ...status, swingModes: ['off', 'both'] })
    await tapCell(wrapper, '.mode-grid', '制热')
    await tapCell(wrapper, '.fan-grid', '高速')
    await tapCell(wrapper, '.swing-grid', '双向')
    expect(native.call.mock.calls.map(([m]) => m)).not.toEqual(
      expect.arrayContaining([expect.stringMatching(/^Set(Mode|Fan|Swing)$/)]),
    )
    expect(toastText(wrapper)).toBeNull()
  })

  it('acknowledgements update the grids and say so', async () => {
    const { wrapper, native } = await running({ swingModes: ['off', 'vertical', '2'] })
    native.emit('mode-ack', { result: 0, mode: 'heat' })
    await settle()
    expect(text(wrapper, '.mode-grid .grid-btn.active')).toBe('制热')
    expect(toastText(wrapper)).toBe('已切换到制热模式')
    expect(toastKind(wrapper)).toBe('success')
    expect(native.log.info).toHaveBeenCalledWith('模式切换成功', 'heat')
    expect(wrapper.find('.fluid-panel-wrapper').classes()).toContain('mode-heat')

    native.emit('fan-ack', { result: 0, fanSpeed: 'HIGH' })
    await settle()
    expect(text(wrapper, '.fan-grid .grid-btn.active')).toBe('高速')
    expect(toastText(wrapper)).toBe('已切换到高速')
    expect(native.log.info).toHaveBeenCalledWith('风速切换成功', 'HIGH')

    native.emit('swing-ack', { result: 0, swingMode: '2' })
    await settle()
    expect(text(wrapper, '.swing-grid .grid-btn.active')).toBe('档位2')
    expect(toastText(wrapper)).toBe('摆风: 2')

    native.emit('swing-ack', { result: 0, swingMode: 'vertical' })
    await settle()
    expect(toastText(wrapper)).toBe('摆风: 上下')
  })

  it.each([
    ['mode-ack', { result: 1 }, '模式切换失败', 'error'],
    ['fan-ack', { result: 1, msg: '风机故障' }, '风机故障', 'error'],
    ['swing-ack', { result: 1 }, '摆风切换失败', 'error'],
    ['power-ack', { result: -5 }, '该区域已禁用控制', 'warning'],
    ['mode-ack', { result: -5, msg: '已禁用' }, '已禁用', 'warning'],
  ])('a refused %s %j says "%s"', async (event, ack, notice, kind) => {
    const { wrapper, native } = await running()
    native.emit(event, ack)
    await settle()
    expect(toastText(wrapper)).toBe(notice)
    expect(toastKind(wrapper)).toBe(kind)
    expect(text(wrapper, '.mode-grid .grid-btn.active')).toBe('制冷')
  })
})
