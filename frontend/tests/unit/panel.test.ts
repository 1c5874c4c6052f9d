import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import { connectedRoom, mountPanel, runningStatus, settle } from './fakeNative'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
})
afterEach(() => {
  vi.useRealTimers()
})

const text = (w: VueWrapper, sel: string) => w.find(sel).text()
const toast = (w: VueWrapper) => (w.find('.toast').exists() ? w.find('.toast') : null)
const toastKind = (w: VueWrapper) =>
  ['info', 'success', 'error', 'warning'].find((k) => w.find('.toast').classes().includes(k))
const disabled = (w: VueWrapper, sel: string) => w.find(sel).attributes('disabled') !== undefined

async function advance(ms: number) {
  await vi.advanceTimersByTimeAsync(ms)
  await settle()
}

describe('start-up', () => {
  it('without a connection shows the initial, locked panel', async () => {
    const { wrapper, native } = await mountPanel({ GetConnectionStatus: { isConnected: false } })
    expect(wrapper.find('.indicator').classes()).not.toContain('online')
    expect(text(wrapper, '.room-name')).toBe('未连接')
    expect(text(wrapper, '.val')).toBe('26')
    expect(wrapper.find('.temp-display-main').classes()).toContain('dimmed')
    expect(text(wrapper, '.mode-grid .grid-btn.active')).toBe('制冷')
    expect(text(wrapper, '.bottom-power-btn')).toBe('开启空调')
    expect(disabled(wrapper, '.bottom-power-btn')).toBe(true)
    expect(disabled(wrapper, '.adjust-btn.minus')).toBe(true)
    expect(disabled(wrapper, '.adjust-btn.plus')).toBe(true)
    expect(toast(wrapper)).toBeNull()
    expect(native.calls('ShowWindow')).toEqual([])
    // The twelve listeners, each composable's own, go in at mount; then config, then the cached
    // state.
    expect(native.call.mock.calls.map(([m]) => m)).toEqual(['GetConfig', 'GetConnectionStatus'])
    expect(native.eventsOn.mock.calls.map(([n]) => n).sort()).toEqual(
      [
        'register-ack', 'adjust-ack', 'power-ack', 'status-push', 'mode-ack', 'fan-ack', 'swing-ack',
        'connection-lost', 'settings-update', 'light-status-push', 'light-settings-update',
        'freshair-status-push',
      ].sort(),
    )
    expect(Math.max(...native.eventsOn.mock.invocationCallOrder)).toBeLessThan(
      native.call.mock.invocationCallOrder[0],
    )
  })

  it('with a connection but no room yet shows "未分配", allows control and sizes the window', async () => {
    const { wrapper, native } = await mountPanel({
      GetConnectionStatus: { isConnected: true, roomInfo: {} },
    })
    expect(wrapper.find('.indicator').classes()).toContain('online')
    expect(text(wrapper, '.room-name')).toBe('未分配')
    expect(disabled(wrapper, '.bottom-power-btn')).toBe(false)
    expect(text(wrapper, '.toast')).toBe('系统已连接')
    expect(toastKind(wrapper)).toBe('success')
    expect(native.calls('SetWindowSize')).toEqual([[360, 600]])
    expect(native.calls('ShowWindow')).toHaveLength(1)
  })

  it('applies the cached status, skipping an "off" mode', async () => {
    const { wrapper } = await mountPanel({
      GetConnectionStatus: {
        isConnected: true,
        roomInfo: { roomName: '贵宾1', currentSetTemp: 22 },
        acStatus: { mode: 'off', power: 'on', fanSpeed: '高风', setTemp: 23 },
      },
    })
    expect(text(wrapper, '.room-name')).toBe('贵宾1')
    expect(text(wrapper, '.val')).toBe('23')
    expect(text(wrapper, '.mode-grid .grid-btn.active')).toBe('制冷')
    expect(text(wrapper, '.fan-grid .grid-btn.active')).toBe('高速')
    expect(text(wrapper, '.bottom-power-btn')).toBe('正在运行')
  })

  it('a cached hide-mode profile shows the hide-mode panel and the window', async () => {
    const { wrapper, native } = await mountPanel({
      GetConnectionStatus: { isConnected: true, roomInfo: { hideMode: true } },
    })
    expect(wrapper.find('.unavailable-panel').exists()).toBe(true)
    expect(text(wrapper, '.unavailable-title')).toBe('该区域不可用')
    expect(text(wrapper, '.unavailable-desc')).toBe('当前设备未绑定空调或灯光')
    expect(text(wrapper, '.unavailable-btn')).toBe('确 定')
    expect(native.calls('ShowWindow')).toHaveLength(1)
    await wrapper.find('.unavailable-btn').trigger('click')
    expect(native.calls('Close')).toHaveLength(1)
  })

  it('keeps listening when the configuration cannot be read', async () => {
    const { wrapper, native } = await mountPanel({ GetConfig: new Error('boom') })
    expect(native.log.error).toHaveBeenCalledWith('初始化失败:', expect.any(Error))
    native.emit('register-ack', connectedRoom)
    await settle()
    expect(text(wrapper, '.room-name')).toBe('A区 101')
  })
})

describe('registration acknowledgement', () => {
  it.each([
    [{ roomName: '', roomNo: '' }, '未分配'],
    [{ roomName: '', roomNo: '7' }, '7'],
    [{ roomNo: '7' }, '7'],
    [{ roomName: '<b>大厅</b>', roomNo: '7' }, '<b>大厅</b>'],
  ])('labels the room from %j as "%s"', async (room, label) => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', { result: 0, ...room })
    await settle()
    expect(text(wrapper, '.room-name')).toBe(label)
    expect(wrapper.find('.room-name b').exists()).toBe(false)
  })

  it('shows "系统已连接" once per connection and again after a loss', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', connectedRoom)
    await settle()
    expect(text(wrapper, '.toast')).toBe('系统已连接')
    expect(native.calls('SetHideMode')).toEqual([[false]])
    expect(native.calls('ShowWindow')).toHaveLength(1)
    expect(native.calls('SetWindowSize')).toEqual([[360, 600]])
    await advance(3000)
    expect(toast(wrapper)).toBeNull()

    native.emit('register-ack', connectedRoom)
    await settle()
    expect(toast(wrapper)).toBeNull()
    expect(native.calls('ShowWindow')).toHaveLength(1)

    native.emit('connection-lost')
    await settle()
    expect(text(wrapper, '.room-name')).toBe('未连接')
    expect(wrapper.find('.indicator').classes()).not.toContain('online')
    expect(text(wrapper, '.toast')).toBe('连接已断开，正在重连...')
    expect(toastKind(wrapper)).toBe('error')
    expect(native.log.warn).toHaveBeenCalledWith('连接断开，更新界面状态')
    await advance(3000)

    native.emit('register-ack', connectedRoom)
    await settle()
    expect(text(wrapper, '.toast')).toBe('系统已连接')
  })

  it('result 1 still shows the room and says "该区域不可用"', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', { ...connectedRoom, result: 1 })
    await settle()
    expect(text(wrapper, '.room-name')).toBe('A区 101')
    expect(text(wrapper, '.toast')).toBe('该区域不可用')
    expect(toastKind(wrapper)).toBe('info')
  })

  it('enters hide mode and leaves it again, showing the window', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', { ...connectedRoom, hideMode: true })
    await settle()
    expect(wrapper.find('.unavailable-panel').exists()).toBe(true)
    expect(wrapper.find('.fluid-panel-wrapper').exists()).toBe(false)
    expect(native.calls('ShowWindow')).toHaveLength(1)
    expect(native.calls('SetHideMode')).toEqual([])

    native.emit('connection-lost')
    await settle()
    expect(wrapper.find('.unavailable-panel').exists()).toBe(true)

    native.emit('register-ack', { ...connectedRoom, hideMode: false })
    await settle()
    expect(wrapper.find('.unavailable-panel').exists()).toBe(false)
    expect(text(wrapper, '.room-name')).toBe('A区 101')
    expect(native.calls('SetHideMode')).toEqual([[false]])
    expect(native.calls('ShowWindow')).toHaveLength(2)
  })

  it.each([
    ['lightOnlyMode', '.light-panel'],
    ['freshAirOnlyMode', '.fa-panel'],
  ])('%s picks its own view', async (flag, selector) => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', { ...connectedRoom, [flag]: true })
    await settle()
    expect(wrapper.find(selector).exists()).toBe(true)
    expect(wrapper.find('.fluid-panel-wrapper').exists()).toBe(false)
  })
})

describe('layout with lights and fresh air', () => {
  const room = {
    ...connectedRoom,
    lightEnabled: true,
    lightDevices: [
      { entity_id: 'switch.a', device_name: 'a', state: 'off' },
      { entity_id: 'switch.b', device_name: 'b', state: 'on' },
    ],
    freshAirEnabled: true,
    freshAirDevices: [{ entity_id: 'fan.x', device_name: 'x', state: 'off', fanMode: 'low' }],
  }

  it('puts fresh air left and lights right of the panel and sizes the window for both', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', room)
    await settle()
    const columns = wrapper.findAll('.fluid-panel-wrapper > :not(.bg-gradient)').map((c) => c.classes()[0])
    expect(columns).toEqual(['freshair-sidebar', 'fluid-panel', 'light-sidebar'])
    expect(native.calls('SetWindowSize').slice(-1)[0]).toEqual([530, 600])
  })

  it('light and fresh-air pushes reach their views through the panel\'s listeners', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', room)
    await settle()
    native.emit('light-status-push', { entityId: 'switch.a', state: 'on' })
    native.emit('freshair-status-push', { entityId: 'fan.x', state: 'fan_only', fanMode: 'high' })
    await settle()
    expect(wrapper.findAll('.light-sidebar-btn.active')).toHaveLength(2)
    expect(wrapper.find('.freshair-sidebar-btn.active').exists()).toBe(true)
  })

  it('a profile switching to light only rebuilds the view', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', room)
    await settle()
    native.emit('register-ack', { ...room, lightOnlyMode: true })
    await settle()
    expect(wrapper.find('.fluid-panel-wrapper').exists()).toBe(false)
    expect(wrapper.find('.light-panel').exists()).toBe(true)
  })
})

describe('status push', () => {
  it.each([
    [{ ...runningStatus, mode: 'off' }, { mode: '制热' }],
    [{ ...runningStatus, setTemp: undefined }, { val: '--' }],
    [{ ...runningStatus, setTemp: null }, { val: '--' }],
    [{ ...runningStatus, power: 'ON' }, { power: '正在运行' }],
    [{ ...runningStatus, power: undefined }, { power: '正在运行' }],
    [{ ...runningStatus, power: 'OFF' }, { power: '开启空调' }],
    [{ ...runningStatus, power: 'standby' }, { power: '开启空调', dimmed: false }],
    [{ ...runningStatus, fanSpeed: '中风' }, { fan: '中速' }],
    [{ ...runningStatus, fanSpeed: '' }, { fan: '自动' }],
    [{ ...runningStatus, mode: 'heat_cool' }, { mode: '自动' }],
    [{ ...runningStatus, mode: undefined }, { mode: '制冷' }],
  ])('%j shows %j', async (push, expected) => {
    const want: { mode?: string; val?: string; power?: string; fan?: string; dimmed?: boolean } = expected
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', connectedRoom)
    native.emit('status-push', { ...runningStatus, mode: 'heat' })
    native.emit('status-push', push)
    await settle()
    if (want.mode) expect(text(wrapper, '.mode-grid .grid-btn.active')).toBe(want.mode)
    if (want.val) expect(text(wrapper, '.val')).toBe(want.val)
    if (want.power) expect(text(wrapper, '.bottom-power-btn')).toBe(want.power)
    if (want.fan) expect(text(wrapper, '.fan-grid .grid-btn.active')).toBe(want.fan)
    if (want.dimmed === false) expect(wrapper.find('.temp-display-main').classes()).not.toContain('dimmed')
  })

  it('writes one console record for two identical pushes', async () => {
    const { native } = await mountPanel()
    native.emit('status-push', runningStatus)
    native.emit('status-push', { ...runningStatus })
    native.emit('status-push', { ...runningStatus, setTemp: 25 })
    const records = native.log.info.mock.calls.filter(([t]) => t === '状态已更新')
    expect(records).toEqual([
      ['状态已更新', { currentTemp: '27', setTemp: '24', mode: '制冷', fanSpeed: '自动', power: '开启', canControl: true }],
      ['状态已更新', expect.objectContaining({ setTemp: '25' })],
    ])
  })

  it('applies limits, control and swing from the push', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('status-push', { ...runningStatus, allowClientControl: false, swingModes: ['off', '1'], swingMode: '1' })
    await settle()
    expect(disabled(wrapper, '.bottom-power-btn')).toBe(true)
    expect(wrapper.findAll('.swing-grid .label').map((l) => l.text())).toEqual(['关闭', '档位1'])
    expect(text(wrapper, '.swing-grid .grid-btn.active')).toBe('档位1')
    expect(wrapper.find('.fluid-panel-wrapper').classes()).toEqual(
      expect.arrayContaining(['power-on', 'mode-cool', 'compact']),
    )
  })
})

describe('support line and settings', () => {
  it.each([
    [{ supportName: '小王', supportPhone: '138', hideSupportInfo: 1 }, null],
    [{ supportName: '', supportPhone: '' }, null],
    [{ supportName: '', supportPhone: '138' }, { text: '技术支持:138', logo: true }],
    [{ supportName: '小王', supportPhone: null }, { text: '技术支持:小王', logo: false }],
    [{ supportName: '小王', supportPhone: '138', hideSupportInfo: 0 }, { text: '技术支持:小王138', logo: true }],
  ])('%j shows %j', async (profile, want) => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', { ...connectedRoom, ...profile })
    await settle()
    const footer = wrapper.find('.support-footer')
    if (!want) return expect(footer.exists()).toBe(false)
    expect(footer.text().replace(/\s+/g, '')).toBe(want.text)
    expect(footer.find('.wechat-icon').exists()).toBe(want.logo)
  })

  it('settings update changes the label, limits, mode flags and the support line', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', { ...connectedRoom, supportName: '小王' })
    native.emit('settings-update', { roomName: '', heatModeDisabled: 1, dryModeDisabled: 0, hideSupportInfo: 1 })
    await settle()
    expect(text(wrapper, '.room-name')).toBe('')
    expect(wrapper.findAll('.mode-grid .label').map((l) => l.text())).toEqual(['自动', '制冷', '除湿', '送风'])
    expect(wrapper.find('.mode-grid').attributes('style')).toContain('--mode-count: 4')
    expect(wrapper.find('.support-footer').exists()).toBe(false)
    expect(native.log.info).toHaveBeenCalledWith('hideSupportInfo 更新:', true)
  })

  it('all five mode flags leave the mode grid empty', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', {
      ...connectedRoom,
      heatModeDisabled: 1, fanOnlyDisabled: 1, autoModeDisabled: 1, dryModeDisabled: 1, coolModeDisabled: 1,
    })
    await settle()
    expect(wrapper.findAll('.mode-grid .grid-btn')).toHaveLength(0)
  })
})

describe('notices, close and teardown', () => {
  it('a failed close is logged from the header and ignored from the hide-mode panel', async () => {
    const { wrapper, native } = await mountPanel({ Close: new Error('gone') })
    await wrapper.find('.close-btn').trigger('click')
    await settle()
    expect(native.log.error).toHaveBeenCalledWith('关闭窗口失败:', expect.any(Error))
    native.log.error.mockClear()
    native.emit('register-ack', { ...connectedRoom, hideMode: true })
    await settle()
    await wrapper.find('.unavailable-btn').trigger('click')
    await settle()
    expect(native.calls('Close')).toHaveLength(2)
    expect(native.log.error).not.toHaveBeenCalled()
  })

  it('a later notice does not extend an earlier notice\'s timer', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', connectedRoom) // "系统已连接" at t=0
    await settle()
    await advance(2000)
    native.emit('connection-lost') // second notice at t=2000
    await settle()
    await advance(1000) // the first timer clears whatever shows
    expect(toast(wrapper)).toBeNull()
  })

  it('removes its twelve listeners and the step time-out when removed', async () => {
    const { wrapper, native } = await mountPanel()
    native.emit('register-ack', connectedRoom)
    native.emit('status-push', runningStatus)
    await settle()
    await wrapper.find('.adjust-btn.plus').trigger('click') // a step in flight
    await settle()
    native.log.info.mockClear()
    const removed = vi.spyOn(native.api, 'removeListener')
    wrapper.unmount()
    expect(removed.mock.calls.map(([n]) => n)).toHaveLength(12)
    native.emit('status-push', runningStatus)
    expect(native.log.info).not.toHaveBeenCalled()
    await advance(3000)
    expect(native.log.warn).not.toHaveBeenCalledWith('调温请求超时，重置 isAdjusting 状态')
  })
})
