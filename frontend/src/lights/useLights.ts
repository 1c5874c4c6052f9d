// Light and fresh-air behaviour of the panel: derived values, taps, pushes and the window size.
import { computed, watch } from 'vue'
import { useUiEvent } from '../composables/useUiEvent'
import type { FreshAirEntry, LightEntry, LightsApi, LightsState, ShowToast } from './types'
import {
  FRESH_AIR_FANS,
  basicFanName,
  colSettingsFor,
  isObject,
  lightIndex,
  lightsOf,
  positionAllowed,
  requestedSize,
  switchName,
  switchPosition,
} from './rules'

type Payload = Record<string, unknown> | null | undefined

function text(v: unknown): string {
  return typeof v === 'string' ? v : ''
}

export function useLights(state: LightsState, api: LightsApi, showToast: ShowToast) {
  const lightCount = computed(() => lightsOf(state).length)
  const activeColSettings = computed(() => colSettingsFor(state, lightCount.value))

  function positionOf(light: LightEntry): string | undefined {
    return switchPosition(lightIndex(lightsOf(state), light), lightCount.value)
  }

  // A new list on every recompute: a replaced device list or table always counts as a change.
  const visibleLights = computed<LightEntry[]>(() => {
    const all = lightsOf(state)
    const table = activeColSettings.value
    if (!table) return all.slice()
    return all.filter((light) => positionAllowed(table.visibleSwitches, positionOf(light)))
  })

  function isLightControllable(light: LightEntry): boolean {
    const table = activeColSettings.value
    return !table || positionAllowed(table.controllableSwitches, positionOf(light))
  }

  function lightName(light: LightEntry): string {
    return switchName(state.switchNames, lightIndex(lightsOf(state), light), lightCount.value)
  }

  const freshAirList = computed<FreshAirEntry[]>(() =>
    Array.isArray(state.freshAirDevices) ? state.freshAirDevices.filter(isObject) : [],
  )
  const showLightSidebar = computed(
    () => !state.lightOnlyMode && !!state.lightEnabled && lightCount.value > 0 && visibleLights.value.length > 0,
  )
  const showFreshAirSidebar = computed(() => !!state.freshAirEnabled && freshAirList.value.length > 0)
  const lightOnlyWithFreshAir = computed(
    () => !!state.lightOnlyMode && !!state.freshAirEnabled && freshAirList.value.length > 0,
  )
  const freshAirEntityId = computed(() => text(freshAirList.value[0]?.entity_id))
  const freshAirRunning = computed(() => state.freshAirPower === 'on')
  // A fan tap does nothing without a unit or while it is off.
  const fansBlocked = computed(() => !freshAirEntityId.value || state.freshAirPower === 'off')

  function logError(...args: unknown[]): void {
    ;(api.log?.error ?? console.error)(...args)
  }

  function resizeWindow(): void {
    const { width, height } = requestedSize({
      freshAirOnlyMode: !!state.freshAirOnlyMode,
      lightOnlyMode: !!state.lightOnlyMode,
      visibleCount: visibleLights.value.length,
      lightOnlyWithFreshAir: lightOnlyWithFreshAir.value,
      showLightSidebar: showLightSidebar.value,
      showFreshAirSidebar: showFreshAirSidebar.value,
    })
    api.setWindowSize(width, height).catch((e: unknown) => {
      ;(api.log?.warn ?? console.warn)('setWindowSize', e)
    })
  }

  // Default 'pre' flush: the size request goes out before the views redraw.
  watch(
    [showLightSidebar, () => state.lightOnlyMode, () => state.freshAirOnlyMode, visibleLights, showFreshAirSidebar, lightOnlyWithFreshAir],
    resizeWindow,
  )

  function setLightState(entityId: string, lightState: string): boolean {
    const list = lightsOf(state)
    const k = list.findIndex((d) => d.entity_id === entityId)
    if (k < 0) return false
    const next = list.slice()
    next[k] = { ...list[k], state: lightState }
    state.lightDevices = next
    return true
  }

  async function tapLight(light: LightEntry): Promise<void> {
    if (!isLightControllable(light)) {
      showToast('无权操作此灯光', 'info')
      return
    }
    const name = lightName(light)
    const action = light.state === 'on' ? 'turn_off' : 'turn_on'
    try {
      await api.controlLight(light.entity_id, action)
    } catch {
      showToast('灯光控制失败', 'error')
      return
    }
    setLightState(light.entity_id, action === 'turn_on' ? 'on' : 'off')
    showToast(name + (action === 'turn_on' ? '已开' : '已关'), 'success')
  }

  async function tapFreshAirPower(): Promise<void> {
    const id = freshAirEntityId.value
    if (!id) return
    const old = state.freshAirPower
    const target = old === 'on' ? 'off' : 'on'
    state.freshAirPower = target
    try {
      await api.controlFreshAir(id, 'power', target)
    } catch {
      state.freshAirPower = old
      showToast('新风控制失败', 'error')
      return
    }
    showToast(target === 'on' ? '新风已开启' : '新风已关闭', 'success')
  }

  async function tapFreshAirFan(name: string): Promise<void> {
    const id = freshAirEntityId.value
    const fan = FRESH_AIR_FANS.find((f) => f.name === name)
    if (!id || !fan || state.freshAirPower === 'off') return
    const old = state.freshAirFan
    state.freshAirFan = name
    try {
      await api.controlFreshAir(id, 'fan', fan.value)
    } catch {
      state.freshAirFan = old
      showToast('新风风速切换失败', 'error')
      return
    }
    showToast('新风风速: ' + name, 'success')
  }

  // "light-status-push": a push for an unknown switch changes nothing.
  function onLightStatusPush(payload: Payload): void {
    if (!isObject(payload)) return
    const p = payload as Record<string, unknown>
    setLightState(text(p.entityId), text(p.state))
  }

  // "light-settings-update": each table only when present and not null.
  function onLightSettingsUpdate(payload: Payload): void {
    if (!isObject(payload)) return
    const p = payload as Record<string, unknown>
    const s = state as unknown as Record<string, unknown>
    for (const key of ['switchNames', 'col1', 'col2', 'col3', 'col4', 'col6']) {
      if (p[key] !== undefined && p[key] !== null) s[key] = p[key]
    }
    if ('lightEnabled' in p) s.lightEnabled = p.lightEnabled
  }

  // "freshair-status-push": power and fan apply whichever unit the push names.
  function onFreshAirStatusPush(payload: Payload): void {
    if (!isObject(payload)) return
    const p = payload as Record<string, unknown>
    const unitState = text(p.state)
    const fanMode = text(p.fanMode)
    state.freshAirPower = unitState === 'fan_only' ? 'on' : 'off'
    if (fanMode) state.freshAirFan = basicFanName(fanMode)
    const list = freshAirList.value
    const k = list.findIndex((d) => d.entity_id === text(p.entityId))
    if (k >= 0) {
      const next = list.slice()
      next[k] = { ...list[k], state: unitState, fanMode }
      state.freshAirDevices = next
    }
  }

  function closeWindow(): void {
    api.closeWindow().catch((e: unknown) => logError('关闭窗口失败:', e))
  }

  useUiEvent(api, 'light-status-push', onLightStatusPush)
  useUiEvent(api, 'light-settings-update', onLightSettingsUpdate)
  useUiEvent(api, 'freshair-status-push', onFreshAirStatusPush)

  return {
    state,
    switchPosition,
    activeColSettings,
    visibleLights,
    showLightSidebar,
    showFreshAirSidebar,
    lightOnlyWithFreshAir,
    freshAirEntityId,
    freshAirRunning,
    fansBlocked,
    isLightControllable,
    lightName,
    tapLight,
    tapFreshAirPower,
    tapFreshAirFan,
    onLightStatusPush,
    onLightSettingsUpdate,
    onFreshAirStatusPush,
    resizeWindow,
    closeWindow,
  }
}

export type Lights = ReturnType<typeof useLights>
