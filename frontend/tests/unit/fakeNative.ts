// A fake native side behind the real facade: bound-method calls are recorded and answered from
// `responses` (an Error fails the call), and UI events are delivered through the multiplexer.
import { flushPromises, mount } from '@vue/test-utils'
import { vi } from 'vitest'
import { createFacade } from '../../src/bridge'
import AcPanel from '../../src/components/AcPanel.vue'

export type Responses = Record<string, unknown>

export function fakeNative(responses: Responses = {}) {
  const subscribers = new Map<string, Array<(p: unknown) => void>>()
  const call = vi.fn(async (method: string, ..._args: unknown[]) => {
    const answer = responses[method]
    if (answer instanceof Error) throw answer
    return answer ?? null
  })
  const eventsOn = vi.fn((name: string, cb: (p: unknown) => void) => {
    subscribers.set(name, [...(subscribers.get(name) ?? []), cb])
  })
  const api = createFacade({ call, eventsOn })
  const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn(), debug: vi.fn() }
  api.log = log
  window.electronAPI = api
  return {
    api,
    call,
    eventsOn,
    log,
    responses,
    calls: (method: string) => call.mock.calls.filter(([m]) => m === method).map(([, ...args]) => args),
    emit(name: string, payload?: unknown) {
      for (const cb of subscribers.get(name) ?? []) cb(payload ?? null)
    },
  }
}

export async function settle() {
  for (let i = 0; i < 4; i++) await flushPromises()
}

export async function mountPanel(responses: Responses = {}) {
  const native = fakeNative(responses)
  const wrapper = mount(AcPanel)
  await settle()
  return { native, wrapper }
}

export const connectedRoom = {
  result: 0,
  roomNo: '101',
  roomName: 'A区 101',
  allowControl: true,
  minTemp: 16,
  maxTemp: 30,
}

export const runningStatus = {
  currentTemp: 27,
  setTemp: 24,
  mode: 'cool',
  fanSpeed: 'auto',
  power: 'on',
  allowClientControl: true,
}
