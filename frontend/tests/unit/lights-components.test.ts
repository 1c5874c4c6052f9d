import { describe, expect, it } from 'vitest'
import { mount, flushPromises } from '@vue/test-utils'
import { defineComponent, h } from 'vue'
import {
  FreshAirOnlyPanel,
  FreshAirSidebar,
  LightOnlyPanel,
  LightSidebar,
  useLights,
  type LightsState,
} from '../../src/lights'
import { lamps, panelState, recorder } from './lights-fixture'

// Mounts one of the parts the way the panel does: useLights in the parent's setup.
function render(part: unknown, overrides: Partial<LightsState> = {}) {
  const rec = recorder()
  const state = panelState(overrides)
  const Host = defineComponent({
    setup() {
      const lights = useLights(state, rec.api, (text, kind) => {
        rec.showToast(text, kind)
        state.toastText = text
        state.toastKind = kind ?? 'info'
      })
      return () => h(part as never, { lights })
    },
  })
  return { wrapper: mount(Host), state, rec }
}

const unit = { entity_id: 'fan.a', state: 'off', fanMode: 'low' }
const texts = (w: ReturnType<typeof mount>, sel: string) => w.findAll(sel).map((e) => e.text())

describe('light sidebar', () => {
  it('shows the visible lights with their looks and switches them', async () => {
    const { wrapper, state, rec } = render(LightSidebar, {
      lightEnabled: true,
      lightDevices: lamps(3, [0, 1]),
      col3: { visibleSwitches: ['left', 'middle', 'right'], controllableSwitches: ['left', 'right'] },
      switchNames: { col3: { left: '<i>灯</i>', middle: '', right: '' } },
    })
    expect(wrapper.find('.light-title').text()).toBe('灯光')
    const buttons = wrapper.findAll('.light-sidebar-btn')
    expect(buttons.map((b) => b.classes().filter((c) => c !== 'light-sidebar-btn'))).toEqual([
      ['active'],
      ['active', 'disabled'],
      [],
    ])
    expect(texts(wrapper, '.light-label')).toEqual(['<i>灯</i>', '开关2', '开关3'])
    expect(wrapper.find('i').exists()).toBe(false)
    expect(wrapper.text()).not.toContain('dev1')

    await buttons[1].trigger('click')
    expect(rec.toasts).toEqual([['无权操作此灯光', 'info']])
    await buttons[0].trigger('click')
    await flushPromises()
    expect(rec.calls).toContainEqual(['controlLight', 'switch.l1', 'turn_off'])
    expect(wrapper.findAll('.light-sidebar-btn')[0].classes()).not.toContain('active')
    expect(state.toastText).toBe('<i>灯</i>已关')
  })
})

describe('fresh-air sidebar', () => {
  it('power flips at once; fan buttons are switched off while the unit is off', async () => {
    const { wrapper, rec } = render(FreshAirSidebar, {
      freshAirEnabled: true,
      freshAirDevices: [unit],
      freshAirFan: '中速',
    })
    expect(wrapper.find('.freshair-title').text()).toBe('新风')
    const buttons = () => wrapper.findAll('.freshair-sidebar-btn')
    expect(texts(wrapper, '.freshair-label')).toEqual(['停止', '低速', '中速', '高速'])
    expect(buttons().map((b) => b.classes().includes('fa-disabled'))).toEqual([false, true, true, true])
    expect(buttons()[2].classes()).toContain('active')

    await buttons()[3].trigger('click')
    expect(rec.calls).toEqual([])

    await buttons()[0].trigger('click')
    expect(buttons()[0].classes()).toContain('active')
    expect(buttons()[0].text()).toBe('运行')
    expect(buttons().some((b) => b.classes().includes('fa-disabled'))).toBe(false)
    await flushPromises()
    await buttons()[3].trigger('click')
    expect(rec.calls).toEqual([
      ['controlFreshAir', 'fan.a', 'power', 'on'],
      ['controlFreshAir', 'fan.a', 'fan', 'high'],
    ])
  })
})

describe('light-only panel', () => {
  it.each([
    [0, '暂无灯光设备'],
    [1, ''],
    [4, ''],
    [7, ''],
  ])('%i lights: grid class and cards', (n, empty) => {
    const { wrapper } = render(LightOnlyPanel, { lightOnlyMode: true, lightDevices: lamps(n), roomLabel: '101' })
    expect(wrapper.find('.lp-title').text()).toBe('灯光')
    expect(wrapper.find('.lp-grid').classes()).toContain(`grid-${n}`)
    expect(wrapper.findAll('.lp-card')).toHaveLength(n)
    expect(wrapper.find('.lp-empty').exists() ? wrapper.find('.lp-empty').text() : '').toBe(empty)
    expect(wrapper.find('.lp-section-title').exists()).toBe(false)
    expect(wrapper.find('.lp-freshair-section').exists()).toBe(false)
    expect(wrapper.find('.light-panel').classes()).not.toContain('with-freshair')
  })

  it('with a fresh-air unit: room title, sections and controls', async () => {
    const { wrapper, state, rec } = render(LightOnlyPanel, {
      lightOnlyMode: true,
      isConnected: true,
      roomLabel: 'A01 包间',
      lightDevices: lamps(2, [1]),
      col2: { visibleSwitches: ['left', 'right'], controllableSwitches: ['left'] },
      freshAirEnabled: true,
      freshAirDevices: [unit],
      freshAirFan: '低速',
    })
    expect(wrapper.find('.light-panel').classes()).toContain('with-freshair')
    expect(wrapper.find('.lp-status').classes()).toContain('online')
    expect(wrapper.find('.lp-title').text()).toBe('A01 包间')
    expect(texts(wrapper, '.lp-section-title')).toEqual(['灯光', '新风'])
    expect(wrapper.findAll('.lp-card').map((c) => c.classes().filter((k) => k !== 'lp-card'))).toEqual([[], ['on', 'disabled']])
    expect(wrapper.find('.lp-fa-power').text()).toBe('停止')
    const fans = () => wrapper.findAll('.lp-fa-fan-btn')
    expect(fans().map((b) => b.classes().filter((k) => k !== 'lp-fa-fan-btn'))).toEqual([
      ['active', 'disabled'],
      ['disabled'],
      ['disabled'],
    ])
    await fans()[1].trigger('click')
    expect(rec.calls).toEqual([])

    rec.failNext('controlFreshAir')
    await wrapper.find('.lp-fa-power').trigger('click')
    await flushPromises()
    expect(wrapper.find('.lp-fa-power').classes()).not.toContain('active')
    expect(wrapper.find('.lp-toast').classes()).toEqual(['lp-toast', 'error'])
    expect(wrapper.find('.lp-toast').text()).toBe('新风控制失败')

    state.freshAirEnabled = false
    await flushPromises()
    expect(wrapper.find('.lp-freshair-section').exists()).toBe(false)
    expect(wrapper.find('.lp-title').text()).toBe('灯光')
  })

  it('close button closes; the notice shows text only', async () => {
    const { wrapper, state, rec } = render(LightOnlyPanel, { lightOnlyMode: true })
    expect(wrapper.find('.lp-status').classes()).not.toContain('online')
    expect(wrapper.find('.lp-toast').exists()).toBe(false)
    await wrapper.find('.lp-header .lp-close').trigger('click')
    expect(rec.calls).toEqual([['closeWindow']])
    state.toastText = '<img src=x onerror=alert(1)>'
    state.toastKind = 'success'
    await flushPromises()
    expect(wrapper.find('.lp-toast').text()).toBe('<img src=x onerror=alert(1)>')
    expect(wrapper.find('img').exists()).toBe(false)
    expect(wrapper.find('.lp-toast').classes()).toContain('success')
  })
})

describe('fresh-air-only panel', () => {
  it('power and fan cells', async () => {
    const { wrapper, rec } = render(FreshAirOnlyPanel, {
      freshAirOnlyMode: true,
      roomLabel: '大厅',
      freshAirEnabled: true,
      freshAirDevices: [{ ...unit, state: 'fan_only' }],
      freshAirPower: 'on',
      freshAirFan: '高速',
    })
    expect(wrapper.find('.lp-title').text()).toBe('大厅')
    expect(wrapper.find('.fa-power-btn').text()).toBe('关闭新风')
    expect(wrapper.find('.fa-fan-section .group-title').text()).toBe('风速')
    expect(texts(wrapper, '.fa-fan-grid .label')).toEqual(['低速', '中速', '高速'])
    expect(wrapper.findAll('.fa-fan-grid .grid-btn').map((c) => c.classes().includes('active'))).toEqual([false, false, true])

    await wrapper.findAll('.fa-fan-grid .grid-btn')[0].trigger('click')
    expect(rec.calls).toEqual([['controlFreshAir', 'fan.a', 'fan', 'low']])
    await flushPromises()
    expect(wrapper.find('.lp-toast').text()).toBe('新风风速: 低速')

    await wrapper.find('.fa-power-btn').trigger('click')
    expect(wrapper.find('.fa-power-btn').text()).toBe('开启新风')
    await flushPromises()
    await wrapper.findAll('.fa-fan-grid .grid-btn')[2].trigger('click')
    expect(rec.calls).toHaveLength(2)
    expect(rec.calls[1]).toEqual(['controlFreshAir', 'fan.a', 'power', 'off'])
  })
})
