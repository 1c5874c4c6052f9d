// Random UI event payloads against the whole panel: wrong types, missing keys, huge strings and
// nested junk (any JSON value, as the bridge delivers it), mixed with taps on whatever buttons
// are shown. The handlers never throw, a temperature step never stays in flight, the panel keeps
// rendering and recovers with the next good room profile, and every payload reaches the page as
// text only (no element of its own). jsdom runs no inserted script, so whether markup could run is
// checked in a real browser (tests/browser/markup.spec.mjs).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import fc from 'fast-check'
import { mount, type VueWrapper } from '@vue/test-utils'
import type { Listener } from '../../src/bridge'
import AcPanel from '../../src/components/AcPanel.vue'
import { connectedRoom, fakeNative, runningStatus, settle } from './fakeNative'

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] })
})
afterEach(() => {
  vi.useRealTimers()
})

// The UI events the panel listens to.
const EVENTS = [
  'register-ack',
  'adjust-ack',
  'power-ack',
  'status-push',
  'mode-ack',
  'fan-ack',
  'swing-ack',
  'settings-update',
  'connection-lost',
  'light-status-push',
  'light-settings-update',
  'freshair-status-push',
]

// The panel's own listeners, called directly so that a throw is seen (the facade's multiplexer
// would swallow it), plus every error Vue reports while rendering.
async function mountWithListeners() {
  const native = fakeNative({ GetConnectionStatus: { isConnected: false }, GetConfig: { machineNo: '7' } })
  const listeners = new Map<string, Listener>()
  const add = native.api.addListener
  native.api.addListener = (name, l) => {
    listeners.set(name, l)
    add(name, l)
  }
  const vueErrors: unknown[] = []
  const wrapper = mount(AcPanel, {
    global: { stubs: { transition: false }, config: { errorHandler: (e) => void vueErrors.push(e) } },
  })
  await settle()
  return { native, wrapper, listeners, vueErrors }
}

async function deliver(listeners: Map<string, Listener>, name: string, payload: unknown) {
  const fn = listeners.get(name)
  if (!fn) throw new Error(`no listener for ${name}`)
  await fn(payload)
  await settle()
}

const MARK = '<img src=x onerror="window.__pwned=1"><b>粗</b><script>window.__pwned=2</script>'
const HUGE = '长'.repeat(200_000)

// Strings that matter to this page: markup, huge, empty, the values its tables know, prototype names.
const text = fc.oneof(
  fc.constantFrom(
    MARK, HUGE, '', ' ', '--', 'off', 'on', 'ON', 'cool', 'heat', 'auto', 'fan_only', 'dry', 'low', 'high',
    '制冷', '自动', 'fan_only', '26.5', '-3', '1e309', 'NaN', 'constructor', '__proto__', 'toString',
    'left', 'right', 'single', 'first', 'middle', 'light.x', 'fan.x',
  ),
  fc.string({ maxLength: 40 }),
)
const scalar = fc.oneof(
  text,
  fc.integer({ min: -1000, max: 1000 }),
  fc.constantFrom(0, 1, -5, 429, 16, 30, 1e300, -0, 0.5),
  fc.boolean(),
  fc.constant(null),
)
// Nested junk of any JSON shape, leaning towards the keys and shapes the page reads.
const KEYS = [
  'result', 'msg', 'roomNo', 'roomName', 'minTemp', 'maxTemp', 'currentSetTemp', 'allowControl',
  'heatModeDisabled', 'fanOnlyDisabled', 'autoModeDisabled', 'dryModeDisabled', 'coolModeDisabled',
  'lightEnabled', 'lightOnlyMode', 'freshAirOnlyMode', 'lightDevices', 'switchNames', 'col1', 'col2',
  'col3', 'col4', 'col6', 'supportName', 'supportPhone', 'hideSupportInfo', 'freshAirEnabled',
  'freshAirDevices', 'hideMode', 'currentTemp', 'setTemp', 'mode', 'fanSpeed', 'power',
  'allowClientControl', 'swingMode', 'swingModes', 'newSetTemp', 'reasonCode', 'entityId', 'state',
  'fanMode', 'entity_id', 'device_name', 'visibleSwitches', 'controllableSwitches', 'single', 'left',
  'right', 'middle', 'first', 'second', 'third', 'fourth',
]
const { value } = fc.letrec((tie) => ({
  value: fc.oneof(
    { depthSize: 'small', withCrossShrink: true },
    scalar,
    fc.array(tie('value'), { maxLength: 8 }),
    fc.dictionary(fc.constantFrom(...KEYS), tie('value'), { maxKeys: 12 }),
    fc.jsonValue({ maxDepth: 3 }),
  ),
}))
// Lists of devices and position words, half well formed, half junk.
const entry = fc.oneof(
  fc.record(
    {
      entity_id: fc.oneof(fc.constantFrom('l', 'l2', 'fan.x'), scalar),
      device_name: scalar,
      state: fc.oneof(fc.constantFrom('on', 'off', 'fan_only'), scalar),
      fanMode: fc.oneof(fc.constantFrom('low', 'high'), scalar),
    },
    { requiredKeys: [] },
  ),
  value,
)
const list = fc.oneof(fc.array(entry, { maxLength: 8 }), value)
const positions = fc.oneof(fc.array(fc.oneof(fc.constantFrom('single', 'left', 'middle', 'right', 'first', 'fourth'), scalar)), value)
const table = fc.oneof(fc.record({ visibleSwitches: positions, controllableSwitches: positions }, { requiredKeys: [] }), value)
const names = fc.oneof(fc.dictionary(fc.constantFrom('col1', 'col2', 'col3', 'col4', 'col6'), fc.oneof(fc.dictionary(fc.constantFrom(...KEYS), value), value)), value)
const valueFor = (key: string) => {
  if (key === 'lightDevices' || key === 'freshAirDevices' || key === 'swingModes') return list
  if (/^col\d$/.test(key)) return table
  if (key === 'switchNames') return names
  return value
}
// A payload shaped like the ones the page reads, each key present or not, each value possibly junk.
const shaped = fc.record(Object.fromEntries(KEYS.map((k) => [k, valueFor(k)])), { requiredKeys: [] })
// What the native side can deliver: a JSON value, or nothing.
const payload = fc.oneof(
  fc.oneof(shaped, shaped, value).map((v) => JSON.parse(JSON.stringify(v ?? null))),
  fc.constant(undefined),
)

type Step =
  | { kind: 'event'; name: string; payload: unknown }
  | { kind: 'tap'; index: number }
  | { kind: 'wait'; ms: number }

const step: fc.Arbitrary<Step> = fc.oneof(
  { arbitrary: fc.record({ kind: fc.constant('event' as const), name: fc.constantFrom(...EVENTS), payload }), weight: 6 },
  { arbitrary: fc.record({ kind: fc.constant('tap' as const), index: fc.nat(60) }), weight: 2 },
  { arbitrary: fc.record({ kind: fc.constant('wait' as const), ms: fc.constantFrom(100, 1000, 2500) }), weight: 1 },
)

const ALLOWED_TAGS = new Set(['DIV', 'SPAN', 'BUTTON', 'svg', 'path', 'circle', 'ellipse', 'g', 'line', 'rect', 'polyline', 'polygon'])

// Nothing from a payload became markup: only the panel's own kinds of elements, no handler attributes.
function onlyOwnMarkup(wrapper: VueWrapper) {
  const bad = [...wrapper.element.querySelectorAll('*')].filter(
    (el) => !ALLOWED_TAGS.has(el.tagName) || [...el.attributes].some((a) => a.name.startsWith('on')),
  )
  return bad.map((el) => el.outerHTML.slice(0, 80))
}

async function run(steps: Step[]) {
  const { wrapper, listeners, vueErrors } = await mountWithListeners()
  const vm = wrapper.vm as unknown as { state: { isAdjusting: boolean } }
  try {
    // Start from a connected room, so the taps below have something to act on.
    await deliver(listeners, 'register-ack', { ...connectedRoom, lightEnabled: true, lightDevices: [{ entity_id: 'l', state: 'on' }] })
    await deliver(listeners, 'status-push', { ...runningStatus, swingModes: ['off', 'both'] })
    for (const s of steps) {
      if (s.kind === 'event') await deliver(listeners, s.name, s.payload)
      else if (s.kind === 'wait') {
        await vi.advanceTimersByTimeAsync(s.ms)
        await settle()
      } else {
        const buttons = wrapper.findAll('button')
        if (buttons.length) await buttons[s.index % buttons.length].trigger('click')
        await settle()
      }
      expect(vueErrors).toEqual([])
      expect(wrapper.find('.app-root').exists()).toBe(true)
      expect(onlyOwnMarkup(wrapper)).toEqual([])
    }
    // However the steps left it, a step in flight ends within its time-out.
    await vi.advanceTimersByTimeAsync(3100)
    await settle()
    expect(vm.state.isAdjusting).toBe(false)

    // And a good profile and status bring the ordinary panel back.
    await deliver(listeners, 'register-ack', { ...connectedRoom, hideMode: false, lightOnlyMode: false, freshAirOnlyMode: false })
    await deliver(listeners, 'status-push', runningStatus)
    expect(wrapper.find('.room-name').text()).toBe('A区 101')
    expect(wrapper.find('.val').text()).toBe('24')
    expect(vueErrors).toEqual([])
  } finally {
    wrapper.unmount()
  }
}

describe('random payloads', () => {
  it('never break the panel', async () => {
    await fc.assert(
      fc.asyncProperty(fc.array(step, { minLength: 1, maxLength: 12 }), run),
      { numRuns: 100 },
    )
  }, 120_000)

  it.each([
    ['a light list holding null, then a tap', { lightDevices: [null] }, '.light-sidebar'],
    ['a fresh-air list of junk, then a tap', { freshAirEnabled: true, freshAirDevices: [null, 5, 'x'] }, '.freshair-sidebar'],
  ])('%s: no sidebar for entries that are no device', async (_name, junk, sidebar) => {
    const { wrapper, listeners, vueErrors } = await mountWithListeners()
    await deliver(listeners, 'register-ack', { ...connectedRoom, lightEnabled: true, lightDevices: [{ entity_id: 'l', state: 'on' }] })
    await deliver(listeners, 'register-ack', junk)
    await wrapper.findAll('button')[0].trigger('click')
    await settle()
    expect(vueErrors).toEqual([])
    expect(wrapper.find('.fluid-panel').exists()).toBe(true)
    expect(wrapper.find(sidebar).exists()).toBe(false)
    wrapper.unmount()
  })

  // Found by the property above: String() throws on an object whose "toString" is not a function.
  it.each([
    ['adjust-ack', { msg: [{ toString: [] }] }],
    ['adjust-ack', { msg: { toString: 1, valueOf: 'x' } }],
    ['status-push', { ...runningStatus, setTemp: { toString: null }, mode: { toString: {} } }],
    ['register-ack', { ...connectedRoom, roomName: { toString: [] }, supportPhone: [{ toString: 0 }] }],
  ])('%s with a value whose "toString" is data: handled, panel still renders', async (name, payload) => {
    const { wrapper, listeners, vueErrors } = await mountWithListeners()
    await deliver(listeners, 'register-ack', connectedRoom)
    await deliver(listeners, name, payload)
    expect(vueErrors).toEqual([])
    expect(wrapper.find('.fluid-panel').exists()).toBe(true)
    wrapper.unmount()
  })

  it('markup in any shown text stays text', async () => {
    const { wrapper, listeners } = await mountWithListeners()
    await deliver(listeners, 'register-ack', {
      ...connectedRoom, roomName: MARK, supportName: MARK, supportPhone: MARK, lightEnabled: true,
      lightDevices: [{ entity_id: 'l', state: 'on' }], switchNames: { col1: { single: MARK } },
    })
    await deliver(listeners, 'status-push', { ...runningStatus, setTemp: MARK, swingModes: [MARK] })
    await deliver(listeners, 'adjust-ack', { result: 1, msg: MARK })
    for (const sel of ['.room-name', '.val', '.light-label', '.toast', '.swing-grid .label']) {
      expect(wrapper.find(sel).text()).toBe(MARK)
    }
    expect(onlyOwnMarkup(wrapper)).toEqual([])
    wrapper.unmount()
  })
})
