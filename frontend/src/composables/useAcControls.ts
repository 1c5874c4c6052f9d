// The air-conditioner controls: derived values, taps and their acknowledgements, which it listens
// for itself while its component lives.
import { computed, getCurrentInstance, onBeforeUnmount, ref, toRaw, watch } from 'vue'
import type { ElectronAPI } from '../bridge'
import { useUiEvent } from './useUiEvent'
import type { PanelState } from '../state'
import { fanCommands, lookup, modeCommands, modeNames, basicFanNames, swingLabels, swingNoticeLabels } from '../tables'
import type { ShowToast } from './useToast'
import { leadingInt, textOf } from './values'

type Ack = Record<string, any>

const NO_SET_POINT_MODES = ['自动', '送风', '除湿']
export const FAN_NAMES = ['自动', '低速', '中速', '高速']

export function useAcControls(state: PanelState, api: ElectronAPI, showToast: ShowToast) {
  const noSetPoint = computed(() => NO_SET_POINT_MODES.includes(state.mode))
  const setPointInt = computed(() => leadingInt(state.setTemp))
  const canDecrease = computed(() => {
    if (noSetPoint.value) return false
    return setPointInt.value === null || setPointInt.value > state.minTemp
  })
  const canIncrease = computed(() => {
    if (noSetPoint.value) return false
    return setPointInt.value === null || setPointInt.value < state.maxTemp
  })
  const tempText = computed(() => (noSetPoint.value ? state.mode : state.setTemp))

  // Re-evaluated when cooldownUntil changes; the cool-down timer sets it back to 0.
  const inCooldown = ref(false)
  watch(
    () => state.cooldownUntil,
    (until) => {
      inCooldown.value = Date.now() < until
    },
    { immediate: true },
  )

  const availableModes = computed(() =>
    ['自动', '制冷', '制热', '除湿', '送风'].filter(
      (m) =>
        !(
          (m === '制热' && state.heatModeDisabled) ||
          (m === '送风' && state.fanOnlyDisabled) ||
          (m === '自动' && state.autoModeDisabled) ||
          (m === '除湿' && state.dryModeDisabled) ||
          (m === '制冷' && state.coolModeDisabled)
        ),
    ),
  )
  const swingOptions = computed(() =>
    state.swingModes.map((value) => ({ value, label: lookup(swingLabels, value) })),
  )
  const isOn = computed(() => state.power === '开启')
  const isOff = computed(() => state.power === '关闭')
  const panelTheme = computed(() => {
    const classes: string[] = []
    if (!isOn.value) classes.push('power-off')
    else {
      classes.push('power-on')
      const modeClass: Record<string, string> = {
        制冷: 'mode-cool',
        制热: 'mode-heat',
        除湿: 'mode-dry',
        送风: 'mode-fan',
        自动: 'mode-auto',
      }
      if (Object.prototype.hasOwnProperty.call(modeClass, state.mode)) classes.push(modeClass[state.mode])
    }
    if (state.swingModes.length > 0) classes.push('compact')
    return classes
  })

  const minusDisabled = computed(
    () => !state.canControl || state.isAdjusting || inCooldown.value || isOff.value || !canDecrease.value,
  )
  const plusDisabled = computed(
    () => !state.canControl || state.isAdjusting || inCooldown.value || isOff.value || !canIncrease.value,
  )

  // The acknowledgement's own message when it gives one, else our default.
  const messageOr = (ack: Ack, fallback: string) => textOf(ack.msg) || fallback

  // Shared refusal handling; returns true when the acknowledgement was a success.
  function refused(ack: Ack, fallback: string): boolean {
    if (ack.result === 0) return false
    if (ack.result === -5) showToast(messageOr(ack, '该区域已禁用控制'), 'warning', 5000)
    else showToast(messageOr(ack, fallback), 'error')
    return true
  }

  let cooldownTimer: ReturnType<typeof setTimeout> | undefined

  function clearAdjustTimer() {
    if (state.adjustTimer !== null) clearTimeout(toRaw(state.adjustTimer))
    state.adjustTimer = null
  }

  async function adjustTemp(direction: 'up' | 'down') {
    if (!state.canControl || state.isAdjusting || isOff.value || noSetPoint.value) return
    const current = setPointInt.value || 20
    if (direction === 'down' && current <= state.minTemp) {
      showToast(`已达最低温度${state.minTemp}°C`, 'error')
      return
    }
    if (direction === 'up' && current >= state.maxTemp) {
      showToast(`已达最高温度${state.maxTemp}°C`, 'error')
      return
    }
    state.isAdjusting = true
    state.adjustTimer = setTimeout(() => {
      if (!state.isAdjusting) return
      api.log.warn('调温请求超时，重置 isAdjusting 状态')
      state.isAdjusting = false
      state.adjustTimer = null
      showToast('请求超时，请重试', 'error')
    }, 3000)
    try {
      await api.adjustTemp(direction)
    } catch {
      clearAdjustTimer()
      showToast('操作失败', 'error')
      state.isAdjusting = false
    }
  }

  function onAdjustAck(payload: unknown) {
    const ack = (payload ?? {}) as Ack
    clearAdjustTimer()
    state.isAdjusting = false
    if (ack.result === 0) {
      if (ack.newSetTemp !== undefined && ack.newSetTemp !== null) state.setTemp = textOf(ack.newSetTemp)
      showToast('温度已设定', 'success')
      state.cooldownUntil = Date.now() + 2000
      cooldownTimer = setTimeout(() => {
        state.cooldownUntil = 0
      }, 2000)
      return
    }
    if (ack.result !== -5 && ack.reasonCode === 429) {
      showToast(messageOr(ack, '请稍后再试'), 'info')
      return
    }
    refused(ack, '设定失败')
  }

  async function togglePower() {
    if (!state.canControl) return
    const target = isOn.value ? 'off' : 'on'
    try {
      if (target === 'on') {
        showToast('请注意关好门窗', 'info')
        const mode = Object.prototype.hasOwnProperty.call(modeCommands, state.mode)
          ? modeCommands[state.mode]
          : 'cool'
        await api.togglePower('on', mode)
      } else {
        await api.togglePower('off')
      }
    } catch {
      showToast('开关机失败', 'error')
    }
  }

  function onPowerAck(payload: unknown) {
    const ack = (payload ?? {}) as Ack
    if (refused(ack, '开关机失败')) return
    if (ack.power === 'on') state.power = '开启'
    else {
      state.power = '关闭'
      showToast('已关闭', 'success')
    }
  }

  const blocked = () => !state.canControl || isOff.value

  async function setMode(name: string) {
    if (blocked()) return
    try {
      await api.setMode(lookup(modeCommands, name))
      showToast(`切换到${name}模式`, 'info')
    } catch {
      showToast('模式切换失败', 'error')
    }
  }

  function onModeAck(payload: unknown) {
    const ack = (payload ?? {}) as Ack
    if (refused(ack, '模式切换失败')) return
    state.mode = lookup(modeNames, textOf(ack.mode))
    showToast(`已切换到${state.mode}模式`, 'success')
    api.log.info('模式切换成功', ack.mode)
  }

  async function setFan(name: string) {
    if (blocked()) return
    try {
      await api.setFan(lookup(fanCommands, name))
      showToast(`切换到${name}`, 'info')
    } catch {
      showToast('风速切换失败', 'error')
    }
  }

  function onFanAck(payload: unknown) {
    const ack = (payload ?? {}) as Ack
    if (refused(ack, '风速切换失败')) return
    state.fanSpeed = lookup(basicFanNames, textOf(ack.fanSpeed))
    showToast(`已切换到${state.fanSpeed}`, 'success')
    api.log.info('风速切换成功', ack.fanSpeed)
  }

  async function setSwing(value: string) {
    if (blocked()) return
    try {
      await api.setSwing(value)
      showToast(`摆风: ${lookup(swingNoticeLabels, value)}`, 'info')
    } catch {
      showToast('摆风切换失败', 'error')
    }
  }

  function onSwingAck(payload: unknown) {
    const ack = (payload ?? {}) as Ack
    if (refused(ack, '摆风切换失败')) return
    state.swingMode = textOf(ack.swingMode)
    showToast(`摆风: ${lookup(swingNoticeLabels, state.swingMode)}`, 'success')
  }

  useUiEvent(api, 'adjust-ack', onAdjustAck)
  useUiEvent(api, 'power-ack', onPowerAck)
  useUiEvent(api, 'mode-ack', onModeAck)
  useUiEvent(api, 'fan-ack', onFanAck)
  useUiEvent(api, 'swing-ack', onSwingAck)
  if (getCurrentInstance()) {
    onBeforeUnmount(() => {
      clearAdjustTimer()
      clearTimeout(cooldownTimer)
    })
  }

  return {
    state,
    noSetPoint,
    canDecrease,
    canIncrease,
    tempText,
    inCooldown,
    availableModes,
    swingOptions,
    panelTheme,
    isOn,
    isOff,
    minusDisabled,
    plusDisabled,
    adjustTemp,
    togglePower,
    setMode,
    setFan,
    setSwing,
    onAdjustAck,
    onPowerAck,
    onModeAck,
    onFanAck,
    onSwingAck,
  }
}

export type AcControls = ReturnType<typeof useAcControls>
