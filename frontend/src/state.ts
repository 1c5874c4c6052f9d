// The panel's state as the page sees it; one reactive object shared by the air-conditioner,
// light and fresh-air parts.
import { reactive } from 'vue'

export interface LightEntry {
  entity_id: string
  device_name?: string
  state: string
  [key: string]: unknown
}

export interface FreshAirEntry {
  entity_id: string
  device_name?: string
  state: string
  fanMode?: string
  [key: string]: unknown
}

export interface SwitchSettings {
  visibleSwitches?: string[] | null
  controllableSwitches?: string[] | null
  [key: string]: unknown
}

export type SwitchNames = Record<string, Record<string, string> | null | undefined>

export type ToastKind = 'info' | 'success' | 'error' | 'warning'

export interface PanelState {
  isConnected: boolean
  roomLabel: string
  currentTemp: string
  setTemp: string
  mode: string
  fanSpeed: string
  swingMode: string
  swingModes: string[]
  power: string
  canControl: boolean
  isAdjusting: boolean
  adjustTimer: ReturnType<typeof setTimeout> | null
  cooldownUntil: number
  toastText: string
  toastKind: ToastKind
  minTemp: number
  maxTemp: number
  heatModeDisabled: boolean
  fanOnlyDisabled: boolean
  autoModeDisabled: boolean
  dryModeDisabled: boolean
  coolModeDisabled: boolean
  startupHandled: boolean
  connectedNoticeShown: boolean
  lightEnabled: boolean
  lightDevices: LightEntry[]
  switchNames: SwitchNames | null
  col1: SwitchSettings | null
  col2: SwitchSettings | null
  col3: SwitchSettings | null
  col4: SwitchSettings | null
  col6: SwitchSettings | null
  lightOnlyMode: boolean
  freshAirOnlyMode: boolean
  hideMode: boolean
  supportName: string
  supportPhone: string
  hideSupportInfo: boolean
  freshAirEnabled: boolean
  freshAirDevices: FreshAirEntry[]
  freshAirPower: string
  freshAirFan: string
  lastStatusLog: string
}

export function createPanelState(): PanelState {
  return reactive<PanelState>({
    isConnected: false,
    roomLabel: '未连接',
    currentTemp: '24',
    setTemp: '26',
    mode: '制冷',
    fanSpeed: '自动',
    swingMode: 'off',
    swingModes: [],
    power: '关闭',
    canControl: false,
    isAdjusting: false,
    adjustTimer: null,
    cooldownUntil: 0,
    toastText: '',
    toastKind: 'info',
    minTemp: 16,
    maxTemp: 30,
    heatModeDisabled: false,
    fanOnlyDisabled: false,
    autoModeDisabled: false,
    dryModeDisabled: false,
    coolModeDisabled: false,
    startupHandled: false,
    connectedNoticeShown: false,
    lightEnabled: false,
    lightDevices: [],
    switchNames: null,
    col1: null,
    col2: null,
    col3: null,
    col4: null,
    col6: null,
    lightOnlyMode: false,
    freshAirOnlyMode: false,
    hideMode: false,
    supportName: '',
    supportPhone: '',
    hideSupportInfo: false,
    freshAirEnabled: false,
    freshAirDevices: [],
    freshAirPower: 'off',
    freshAirFan: '自动',
    lastStatusLog: '',
  }) as PanelState
}
