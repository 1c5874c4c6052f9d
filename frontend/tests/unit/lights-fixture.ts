// The panel's own initial state with the given items changed, and a recording facade.
import type { LightsApi, LightsState } from '../../src/lights'
import { createPanelState, type LightEntry } from '../../src/state'

export function panelState(overrides: Partial<LightsState> = {}): LightsState {
  return Object.assign(createPanelState(), overrides)
}

export function lamps(n: number, lit: number[] = []): LightEntry[] {
  return Array.from({ length: n }, (_, i) => ({
    entity_id: `switch.l${i + 1}`,
    device_name: `<b>dev${i + 1}</b>`,
    state: lit.includes(i) ? 'on' : 'off',
  }))
}

export interface Recorder {
  api: LightsApi
  calls: unknown[][]
  toasts: [string, string | undefined][]
  failNext(method: string): void
  showToast(text: string, kind?: string): void
}

export function recorder(): Recorder {
  const calls: unknown[][] = []
  const failing = new Set<string>()
  const toasts: [string, string | undefined][] = []
  const call = (method: string) => (...args: unknown[]) => {
    calls.push([method, ...args])
    if (failing.delete(method)) return Promise.reject(new Error('not connected'))
    return Promise.resolve(null)
  }
  return {
    calls,
    toasts,
    api: {
      controlLight: call('controlLight'),
      controlFreshAir: call('controlFreshAir'),
      setWindowSize: call('setWindowSize'),
      closeWindow: call('closeWindow'),
      addListener: () => {},
      removeListener: () => {},
    },
    failNext: (m) => failing.add(m),
    showToast: (text, kind) => toasts.push([text, kind]),
  }
}
