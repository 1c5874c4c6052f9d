// What assistive technology is told: names, pressed states, and "disabled" exactly while a tap
// would do nothing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { VueWrapper } from '@vue/test-utils'
import { connectedRoom, mountPanel, runningStatus, settle } from './fakeNative'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
})
afterEach(() => {
  vi.useRealTimers()
})

const attrs = (w: VueWrapper, sel: string, name: string) => w.findAll(sel).map((e) => e.attributes(name))

async function panel(status: Record<string, unknown>, room: Record<string, unknown> = {}) {
  const mounted = await mountPanel({ GetConnectionStatus: { isConnected: false } })
  mounted.native.emit('register-ack', { ...connectedRoom, ...room })
  mounted.native.emit('status-push', { ...runningStatus, swingModes: ['off', '1'], swingMode: '1', ...status })
  await settle()
  return mounted
}

describe('air-conditioner panel', () => {
  it('names every control and marks the current choices pressed', async () => {
    const { wrapper } = await panel({})
    expect(wrapper.find('.close-btn').attributes('aria-label')).toBe('关闭')
    expect(attrs(wrapper, '.adjust-btn', 'aria-label')).toEqual(['降低温度', '升高温度'])
    expect(attrs(wrapper, '.grid-btn', 'aria-label')).toEqual([
      '模式 自动', '模式 制冷', '模式 制热', '模式 除湿', '模式 送风',
      '风速 自动', '风速 低速', '风速 中速', '风速 高速',
      '摆风 关闭', '摆风 档位1',
    ])
    expect(attrs(wrapper, '.grid-btn', 'aria-pressed').map((p, i) => (p === 'true' ? i : -1)).filter((i) => i >= 0)).toEqual([1, 5, 10])
    expect(wrapper.find('.temp-display').attributes('aria-label')).toBe('设定温度 24 °C')
    expect(wrapper.find('.room-pill').attributes('aria-label')).toBe('A区 101，已连接')
  })

  it.each([
    ['running, controllable', {}, {}, 'false', false],
    ['switched off', { power: 'off' }, {}, 'true', false],
    ['an unknown power value blocks nothing', { power: 'standby' }, {}, 'false', false],
    ['not controllable', { allowClientControl: false }, {}, 'true', true],
  ])('%s: cells aria-disabled=%s', async (_name, status, room, cells, powerDisabled) => {
    const { wrapper } = await panel(status, room)
    expect([...new Set(attrs(wrapper, '.grid-btn', 'aria-disabled'))]).toEqual([cells])
    expect(wrapper.find('.bottom-power-btn').attributes('disabled') !== undefined).toBe(powerDisabled)
  })

  it('reads the mode name and chip where there is no set point', async () => {
    const { wrapper } = await panel({ mode: 'dry' })
    expect(wrapper.find('.temp-display').attributes('aria-label')).toBe('除湿，智能除湿')
  })

  it('puts notices in a live region, errors as alerts', async () => {
    const { wrapper, native } = await panel({})
    const live = wrapper.find('[role="status"]')
    expect(live.find('.toast').text()).toBe('系统已连接')
    expect(live.find('.toast').attributes('role')).toBeUndefined()
    native.emit('connection-lost')
    await settle()
    expect(live.find('.toast').attributes('role')).toBe('alert')
    expect(wrapper.find('.room-pill').attributes('aria-label')).toBe('未连接')
  })
})

describe('fresh-air controls', () => {
  it.each([
    ['off: fans do nothing', 'off', ['true', 'true', 'true'], 'false'],
    ['running: fans work', 'fan_only', ['false', 'false', 'false'], 'true'],
  ])('%s', async (_name, unitState, fans, pressed) => {
    const { wrapper } = await panel({}, {
      freshAirEnabled: true,
      freshAirDevices: [{ entity_id: 'fan.a', state: unitState, fanMode: 'low' }],
    })
    const buttons = wrapper.findAll('.freshair-sidebar-btn')
    expect(buttons.map((b) => b.attributes('aria-label'))).toEqual([
      `新风 ${unitState === 'off' ? '停止' : '运行'}`, '新风风速 低速', '新风风速 中速', '新风风速 高速',
    ])
    expect(buttons[0].attributes('aria-pressed')).toBe(pressed)
    expect(buttons[0].attributes('aria-disabled')).toBe('false')
    expect(buttons.slice(1).map((b) => b.attributes('aria-disabled'))).toEqual(fans)
  })
})
