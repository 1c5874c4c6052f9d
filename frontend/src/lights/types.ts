// The parts of the panel state and of the facade that the light and fresh-air views use.
// Values come from the central controller (some through loosely read messages), so the readers
// in rules.ts tolerate any JSON where it matters.
import type { ElectronAPI } from '../bridge'
import type { PanelState } from '../state'

export type { LightEntry, FreshAirEntry, SwitchSettings, SwitchNames, ToastKind } from '../state'

export type LightsState = Pick<
  PanelState,
  | 'isConnected'
  | 'roomLabel'
  | 'toastText'
  | 'toastKind'
  | 'lightEnabled'
  | 'lightDevices'
  | 'switchNames'
  | 'col1'
  | 'col2'
  | 'col3'
  | 'col4'
  | 'col6'
  | 'lightOnlyMode'
  | 'freshAirOnlyMode'
  | 'freshAirEnabled'
  | 'freshAirDevices'
  | 'freshAirPower'
  | 'freshAirFan'
>

export type LightsApi = Pick<
  ElectronAPI,
  'controlLight' | 'controlFreshAir' | 'setWindowSize' | 'closeWindow' | 'addListener' | 'removeListener'
> & {
  log?: Partial<ElectronAPI['log']>
}

export type { ShowToast } from '../composables/useToast'

// How a view draws the fresh-air controls: panel, the fresh-air-only view's own; compact, the
// light-only view's section; sidebar, the air-conditioner panel's left column.
export type FreshAirLook = 'panel' | 'compact' | 'sidebar'
