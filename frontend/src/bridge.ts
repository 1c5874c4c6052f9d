// The facade the panel talks through: bound methods by their native names (one entry each; a shell
// test checks them against the native table), a multiplexer that fans each UI event out to the
// page's listeners, and console logging.
import { call, eventsOn } from './runtime'

export type Listener = (payload: any) => void

export interface ElectronAPI {
  adjustTemp(direction: string): Promise<unknown>
  togglePower(power: string, mode?: string | null): Promise<unknown>
  setMode(mode: string): Promise<unknown>
  setFan(speed: string): Promise<unknown>
  setSwing(swing: string): Promise<unknown>
  controlLight(entityId: string, action: string): Promise<unknown>
  controlFreshAir(entityId: string, action: string, value: string): Promise<unknown>
  getConfig(): Promise<any>
  getConnectionStatus(): Promise<any>
  getVersion(): Promise<any>
  isWindowHidden(): Promise<unknown>
  closeWindow(): Promise<unknown>
  showWindow(): Promise<unknown>
  setWindowWidth(width: number): Promise<unknown>
  setWindowSize(width: number, height: number): Promise<unknown>
  setHideMode(flag: boolean): Promise<unknown>
  getHasHandledStartup(): Promise<unknown>
  setHasHandledStartup(flag: boolean): Promise<unknown>
  addListener(name: string, listener: Listener): void
  removeListener(name: string, listener: Listener): void
  log: {
    info(...args: unknown[]): void
    warn(...args: unknown[]): void
    error(...args: unknown[]): void
    debug(...args: unknown[]): void
  }
}

declare global {
  interface Window {
    electronAPI: ElectronAPI
  }
}

export interface Shell {
  call(method: string, ...args: unknown[]): Promise<unknown>
  eventsOn(name: string, callback: (payload: unknown) => void): void
}

export interface Multiplexer {
  add(name: string, listener: Listener): void
  remove(name: string, listener: Listener): void
}

// One shell subscription per event name, made with the first listener and kept for the page's
// life; listeners live in insertion-ordered sets so a removed one can come back.
export function createMultiplexer(subscribe: Shell['eventsOn']): Multiplexer {
  const listeners = new Map<string, Set<Listener>>()
  const subscribed = new Set<string>()
  return {
    add(name, listener) {
      let set = listeners.get(name)
      if (!set) {
        set = new Set()
        listeners.set(name, set)
      }
      set.add(listener)
      if (subscribed.has(name)) return
      subscribed.add(name)
      subscribe(name, (payload) => {
        for (const fn of [...(listeners.get(name) ?? [])]) {
          try {
            fn(payload)
          } catch {
            // one broken listener must not starve the others
          }
        }
      })
    },
    remove(name, listener) {
      listeners.get(name)?.delete(listener)
    },
  }
}

export function createFacade(shell: Shell = { call, eventsOn }): ElectronAPI {
  const mux = createMultiplexer(shell.eventsOn)
  const invoke = shell.call
  return {
    adjustTemp: (direction) => invoke('AdjustTemp', direction),
    togglePower: (power, mode) => invoke('TogglePower', power, mode ?? null),
    setMode: (mode) => invoke('SetMode', mode),
    setFan: (speed) => invoke('SetFan', speed),
    setSwing: (swing) => invoke('SetSwing', swing),
    controlLight: (entityId, action) => invoke('ControlLight', entityId, action),
    controlFreshAir: (entityId, action, value) => invoke('ControlFreshAir', entityId, action, value),
    getConfig: () => invoke('GetConfig'),
    getConnectionStatus: () => invoke('GetConnectionStatus'),
    getVersion: () => invoke('GetVersion'),
    isWindowHidden: () => invoke('IsWindowHidden'),
    closeWindow: () => invoke('Close'),
    showWindow: () => invoke('ShowWindow'),
    setWindowWidth: (width) => invoke('SetWindowWidth', width),
    setWindowSize: (width, height) => invoke('SetWindowSize', width, height),
    setHideMode: (flag) => invoke('SetHideMode', flag),
    getHasHandledStartup: () => invoke('GetHasHandledStartup'),
    setHasHandledStartup: (flag) => invoke('SetHasHandledStartup', flag),
    addListener: (name, listener) => mux.add(name, listener),
    removeListener: (name, listener) => mux.remove(name, listener),
    log: {
      info: (...args) => console.info(...args),
      warn: (...args) => console.warn(...args),
      error: (...args) => console.error(...args),
      debug: (...args) => console.debug(...args),
    },
  }
}
