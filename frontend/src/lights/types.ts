// Shapes the light and fresh-air parts read from the panel state. Values come from the central
// controller (some through loosely read messages), so readers tolerate any JSON where it matters.

export interface LightEntry {
  entity_id: string
  device_name?: string
  state: string
}

export interface FreshAirEntry {
  entity_id: string
  device_name?: string
  state: string
  fanMode?: string
}

// Position words per light count; see switchPosition.
export interface ColSettings {
  visibleSwitches?: unknown
  controllableSwitches?: unknown
  autoOnSwitches?: unknown
  autoOffSwitches?: unknown
}

export type NameTable = Record<string, unknown>

export interface SwitchNames {
  col1?: NameTable | null
  col2?: NameTable | null
  col3?: NameTable | null
  col4?: NameTable | null
  col6?: NameTable | null
}

// The panel state items these parts read or write (a subset of the panel's state object).
export interface LightsState {
  isConnected: boolean
  roomLabel: string
  toastText: string
  toastKind: string
  lightEnabled: unknown
  lightDevices: LightEntry[]
  switchNames: SwitchNames | null
  col1: ColSettings | null
  col2: ColSettings | null
  col3: ColSettings | null
  col4: ColSettings | null
  col6: ColSettings | null
  lightOnlyMode: boolean
  freshAirOnlyMode: boolean
  freshAirEnabled: boolean
  freshAirDevices: FreshAirEntry[]
  freshAirPower: string
  freshAirFan: string
}

// The facade keys these parts call.
export interface LightsApi {
  controlLight(entityId: string, action: string): Promise<unknown>
  controlFreshAir(entityId: string, action: string, value: string): Promise<unknown>
  setWindowSize(width: number, height: number): Promise<unknown>
  closeWindow(): Promise<unknown>
  log?: { error?: (...args: unknown[]) => void; warn?: (...args: unknown[]) => void }
}

export type ToastKind = 'info' | 'success' | 'error' | 'warning'
export type ShowToast = (text: string, kind?: ToastKind) => void
