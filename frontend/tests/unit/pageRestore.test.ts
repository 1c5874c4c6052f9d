// The page the shell loads again after its web process ended: it comes back as the room was,
// quietly (no window raise, no second "系统已连接"), and hides the default layout meanwhile.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import AcPanel from '../../src/components/AcPanel.vue'
import { isRestoredPage } from '../../src/pageLife'
import { connectedRoom, fakeNative, runningStatus, settle, type Responses } from './fakeNative'

const room = {
  ...connectedRoom,
  lightEnabled: true,
  lightDevices: [
    { entity_id: 'switch.a', device_name: 'a', state: 'off' },
    { entity_id: 'switch.b', device_name: 'b', state: 'on' },
  ],
  freshAirEnabled: true,
  freshAirDevices: [{ entity_id: 'fan.x', device_name: 'x', state: 'fan_only', fanMode: 'high' }],
}

function at(search: string) {
  window.history.replaceState(null, '', `/index.html${search}`)
}

// Mounts the panel; `before` is what the first render shows, before any call has been answered.
async function load(responses: Responses) {
  const native = fakeNative(responses)
  const wrapper = mount(AcPanel)
  const before = { hidden: wrapper.find('.app-root').classes().includes('restoring') }
  await settle()
  return { native, wrapper, before }
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
})
afterEach(() => {
  vi.useRealTimers()
  at('')
})

it.each([
  ['?restored=1', true],
  ['?restored', true],
  ['?a=1&restored=1', true],
  ['', false],
  ['?restoredx=1', false],
  ['?a=restored', false],
])('the address search "%s" marks a restored page: %s', (search, restored) => {
  expect(isRestoredPage(search)).toBe(restored)
})

describe('a restored page', () => {
  beforeEach(() => at('?restored=1'))

  it('shows the cached room, values and sidebars without raising the window or announcing', async () => {
    const { wrapper, native, before } = await load({
      GetConnectionStatus: { isConnected: true, roomInfo: room, acStatus: { ...runningStatus, setTemp: 19 } },
    })
    expect(before.hidden).toBe(true)
    expect(wrapper.find('.app-root').classes()).not.toContain('restoring')
    expect(wrapper.find('.room-name').text()).toBe('A区 101')
    expect(wrapper.find('.indicator').classes()).toContain('online')
    expect(wrapper.find('.val').text()).toBe('19')
    expect(wrapper.findAll('.light-sidebar-btn.active')).toHaveLength(1)
    expect(wrapper.find('.freshair-sidebar-btn.active').exists()).toBe(true)
    expect(native.calls('SetWindowSize').slice(-1)[0]).toEqual([530, 600])
    expect(native.calls('ShowWindow')).toEqual([])
    expect(wrapper.find('.toast').exists()).toBe(false)
  })

  it('in hide mode shows the hide-mode panel without raising the window', async () => {
    const { wrapper, native } = await load({
      GetConnectionStatus: { isConnected: true, roomInfo: { hideMode: true } },
    })
    expect(wrapper.find('.unavailable-panel').exists()).toBe(true)
    expect(native.calls('ShowWindow')).toEqual([])
  })

  it('restored while disconnected, announces the next connection but does not raise the window', async () => {
    const { wrapper, native } = await load({ GetConnectionStatus: { isConnected: false } })
    expect(wrapper.find('.app-root').classes()).not.toContain('restoring')
    expect(wrapper.find('.room-name').text()).toBe('未连接')
    native.emit('register-ack', connectedRoom)
    await settle()
    expect(wrapper.find('.toast').text()).toBe('系统已连接')
    expect(native.calls('ShowWindow')).toEqual([])
  })

  it('a hide-mode acknowledgement still shows the window, as on a first load', async () => {
    const { native } = await load({ GetConnectionStatus: { isConnected: true, roomInfo: connectedRoom } })
    native.emit('register-ack', { ...connectedRoom, hideMode: true })
    await settle()
    expect(native.calls('ShowWindow')).toHaveLength(1)
  })

  it('comes into sight even when the cached state cannot be read', async () => {
    const { wrapper, native } = await load({ GetConnectionStatus: new Error('not started') })
    expect(native.log.error).toHaveBeenCalledWith('初始化失败:', expect.any(Error))
    expect(wrapper.find('.app-root').classes()).not.toContain('restoring')
  })
})

it('a first load is never hidden and raises the window for its first room', async () => {
  const { wrapper, native, before } = await load({
    GetConnectionStatus: { isConnected: true, roomInfo: connectedRoom },
  })
  expect(before.hidden).toBe(false)
  expect(native.calls('ShowWindow')).toHaveLength(1)
  expect(wrapper.find('.toast').text()).toBe('系统已连接')
})
