// Start-up from the native side's cached state and the room-wide UI events (registration,
// air-conditioner status, connection loss and settings updates), which it listens for itself.
import { nextTick, ref } from 'vue'
import type { ElectronAPI } from '../bridge'
import type { PanelState } from '../state'
import { basicFanNames, extendedFanNames, lookup, modeNames, powerNames } from '../tables'
import type { ShowToast } from './useToast'
import { isPresent, numberOf, textOf } from './values'
import { isObject } from '../lights/rules'
import { useUiEvent } from './useUiEvent'

type Payload = Record<string, any>

const has = (p: Payload, key: string) => p[key] !== undefined

function setLimits(state: PanelState, p: Payload) {
  const min = numberOf(p.minTemp)
  const max = numberOf(p.maxTemp)
  if (min !== null) state.minTemp = min
  if (max !== null) state.maxTemp = max
}

const MODE_FLAGS = [
  'heatModeDisabled',
  'fanOnlyDisabled',
  'autoModeDisabled',
  'dryModeDisabled',
  'coolModeDisabled',
] as const

function setModeFlags(state: PanelState, p: Payload) {
  for (const key of MODE_FLAGS) if (has(p, key)) state[key] = p[key] === 1
}

export function applyRoomProfile(state: PanelState, p: Payload): void {
  state.isConnected = true
  state.roomLabel = textOf(p.roomName) || textOf(p.roomNo) || '未分配'
  if (has(p, 'currentSetTemp')) state.setTemp = textOf(p.currentSetTemp)
  setLimits(state, p)
  state.canControl = isPresent(p.allowControl) ? Boolean(p.allowControl) : true
  setModeFlags(state, p)
  if (has(p, 'lightEnabled')) state.lightEnabled = Boolean(p.lightEnabled)
  if (has(p, 'lightOnlyMode')) state.lightOnlyMode = Boolean(p.lightOnlyMode)
  if (has(p, 'freshAirOnlyMode')) state.freshAirOnlyMode = Boolean(p.freshAirOnlyMode)
  if (has(p, 'lightDevices')) state.lightDevices = Array.isArray(p.lightDevices) ? p.lightDevices : []
  for (const key of ['switchNames', 'col1', 'col2', 'col3', 'col4', 'col6'] as const) {
    if (has(p, key)) state[key] = p[key] ?? null
  }
  if (has(p, 'supportName')) state.supportName = textOf(p.supportName)
  if (has(p, 'supportPhone')) state.supportPhone = textOf(p.supportPhone)
  if (has(p, 'hideSupportInfo')) state.hideSupportInfo = p.hideSupportInfo === 1
  if (has(p, 'freshAirEnabled')) {
    state.freshAirEnabled = Boolean(p.freshAirEnabled)
    state.freshAirDevices = Array.isArray(p.freshAirDevices) ? p.freshAirDevices : []
    // Entries that are not objects are no unit (as in the fresh-air views).
    const first = state.freshAirDevices.find(isObject)
    if (first) {
      state.freshAirPower = first.state === 'fan_only' ? 'on' : 'off'
      if (textOf(first.fanMode)) state.freshAirFan = lookup(basicFanNames, first.fanMode)
    }
  }
}

const orPlaceholder = (v: unknown) => textOf(v) || '--'

export function applyStatusPush(state: PanelState, p: Payload, log: ElectronAPI['log']): void {
  state.currentTemp = orPlaceholder(p.currentTemp)
  state.setTemp = orPlaceholder(p.setTemp)
  if (p.mode !== 'off') state.mode = isPresent(p.mode) ? lookup(modeNames, p.mode) : '制冷'
  state.fanSpeed = textOf(p.fanSpeed) ? lookup(extendedFanNames, p.fanSpeed) : '自动'
  state.power = textOf(p.power) ? lookup(powerNames, p.power) : '开启'
  state.canControl = isPresent(p.allowClientControl) ? Boolean(p.allowClientControl) : true
  setLimits(state, p)
  if (isPresent(p.swingMode)) state.swingMode = textOf(p.swingMode)
  if (Array.isArray(p.swingModes)) state.swingModes = p.swingModes.map(textOf)
  const record = {
    currentTemp: state.currentTemp,
    setTemp: state.setTemp,
    mode: state.mode,
    fanSpeed: state.fanSpeed,
    power: state.power,
    canControl: state.canControl,
  }
  const text = JSON.stringify(record)
  if (text !== state.lastStatusLog) {
    log.info('状态已更新', record)
    state.lastStatusLog = text
  }
}

// The cached status at start-up only fills in what it actually carries.
export function applyCachedStatus(state: PanelState, p: Payload): void {
  if (has(p, 'currentTemp')) state.currentTemp = orPlaceholder(p.currentTemp)
  if (has(p, 'setTemp')) state.setTemp = orPlaceholder(p.setTemp)
  if (textOf(p.mode) && p.mode !== 'off') state.mode = lookup(modeNames, p.mode)
  if (textOf(p.fanSpeed)) state.fanSpeed = lookup(extendedFanNames, p.fanSpeed)
  if (textOf(p.power)) state.power = lookup(powerNames, p.power)
  if (has(p, 'allowClientControl')) state.canControl = Boolean(p.allowClientControl)
  setLimits(state, p)
  if (isPresent(p.swingMode)) state.swingMode = textOf(p.swingMode)
  if (Array.isArray(p.swingModes)) state.swingModes = p.swingModes.map(textOf)
}

export function usePanelEvents(
  state: PanelState,
  api: ElectronAPI,
  showToast: ShowToast,
  resizeWindow: () => void,
  restored = false,
) {
  // A restored page stays out of sight until the cached state is in, so the default layout never
  // flashes over the room it replaces.
  const restoring = ref(restored)
  async function afterRedrawResize() {
    await nextTick()
    resizeWindow()
  }

  function noteFirstProfile(warning: string) {
    if (state.startupHandled) return
    state.startupHandled = true
    api.showWindow().catch((e) => api.log.warn(warning, e))
  }

  async function onRegisterAck(payload: unknown) {
    const p = (payload ?? {}) as Payload
    applyRoomProfile(state, p)
    await afterRedrawResize()
    if (p.hideMode === true) {
      state.hideMode = true
      state.startupHandled = true
      await api.showWindow().catch(() => {})
      return
    }
    const wasHidden = state.hideMode
    state.hideMode = false
    await api.setHideMode(false).catch(() => {})
    if (wasHidden) await api.showWindow().catch(() => {})
    if (p.result === 0) {
      if (!state.connectedNoticeShown) {
        state.connectedNoticeShown = true
        showToast('系统已连接', 'success')
      }
    } else {
      showToast('该区域不可用', 'info')
    }
    noteFirstProfile('处理启动窗口状态失败:')
  }

  function onStatusPush(payload: unknown) {
    applyStatusPush(state, (payload ?? {}) as Payload, api.log)
  }

  function onConnectionLost() {
    api.log.warn('连接断开，更新界面状态')
    state.isConnected = false
    state.roomLabel = '未连接'
    state.connectedNoticeShown = false
    showToast('连接已断开，正在重连...', 'error')
  }

  function onSettingsUpdate(payload: unknown) {
    const p = (payload ?? {}) as Payload
    if (has(p, 'roomName')) state.roomLabel = textOf(p.roomName)
    setLimits(state, p)
    setModeFlags(state, p)
    if (has(p, 'hideSupportInfo')) {
      state.hideSupportInfo = p.hideSupportInfo === 1
      api.log.info('hideSupportInfo 更新:', state.hideSupportInfo)
    }
  }

  useUiEvent(api, 'register-ack', onRegisterAck)
  useUiEvent(api, 'status-push', onStatusPush)
  useUiEvent(api, 'connection-lost', onConnectionLost)
  useUiEvent(api, 'settings-update', onSettingsUpdate)

  // Fills the panel from the native side's cached room state. The listeners went in at mount,
  // before this runs, so no event that arrives meanwhile is lost.
  async function startup() {
    // The page before this one already handled the window: it is neither shown nor raised again.
    if (restored) state.startupHandled = true
    try {
      const config = (await api.getConfig()) as Payload | null
      machineNo = textOf(config?.machineNo)
      const status = ((await api.getConnectionStatus()) ?? {}) as Payload
      if (status.isConnected !== true || !status.roomInfo || typeof status.roomInfo !== 'object') return
      const room = status.roomInfo as Payload
      // ...and it announced this connection already.
      if (restored) state.connectedNoticeShown = true
      applyRoomProfile(state, room)
      if (has(room, 'hideMode')) state.hideMode = Boolean(room.hideMode)
      if (state.hideMode) {
        if (state.startupHandled) return
        state.startupHandled = true
        await api.showWindow()
        return
      }
      await afterRedrawResize()
      if (!state.startupHandled) {
        state.startupHandled = true
        try {
          await api.showWindow()
        } catch (e) {
          api.log.warn('根据缓存状态处理窗口失败:', e)
        }
      }
      if (status.acStatus && typeof status.acStatus === 'object') applyCachedStatus(state, status.acStatus)
      if (!state.connectedNoticeShown) {
        state.connectedNoticeShown = true
        showToast('系统已连接', 'success')
      }
    } catch (e) {
      api.log.error('初始化失败:', e)
    } finally {
      restoring.value = false
    }
  }

  let machineNo = ''

  return {
    onRegisterAck,
    onStatusPush,
    onConnectionLost,
    onSettingsUpdate,
    startup,
    restoring,
    machineNo: () => machineNo,
  }
}
