// Our own line icons on a 24-unit grid, drawn in the current text colour so the stylesheet
// colours them.
import { h, type FunctionalComponent, type VNode } from 'vue'

const base = {
  viewBox: '0 0 24 24',
  fill: 'none',
  stroke: 'currentColor',
  'stroke-width': 2,
  'stroke-linecap': 'round',
  'stroke-linejoin': 'round',
  'aria-hidden': 'true',
}

export function icon(draw: () => VNode[]): FunctionalComponent {
  const c: FunctionalComponent = (_props, { attrs }) => h('svg', { ...base, ...attrs }, draw())
  c.inheritAttrs = false
  return c
}

const path = (d: string, extra: Record<string, unknown> = {}) => h('path', { d, ...extra })
const circle = (cx: number, cy: number, r: number, extra: Record<string, unknown> = {}) =>
  h('circle', { cx, cy, r, ...extra })

// Three curved blades meeting at the centre (cx, cy), scaled by s; the stroke is given in
// unscaled units so small fans keep a fine line.
function blades(cx: number, cy: number, s: number, strokeWidth = 2): VNode {
  const blade = 'M0 0C-1 -2.6 0 -5.6 2.2 -6 4.2 -6.3 4.2 -2.6 0 0z'
  return h(
    'g',
    { transform: `translate(${cx} ${cy}) scale(${s})`, 'stroke-width': strokeWidth / s },
    [0, 120, 240].map((a) => path(blade, { transform: `rotate(${a})` })),
  )
}

export const IconModeAuto = icon(() => [
  path('M12 3v4M12 17v4M3 12h4M17 12h4M5.64 5.64l2.83 2.83M15.54 15.54l2.83 2.83M5.64 18.36l2.83-2.83M15.54 8.46l2.83-2.83'),
])
export const IconModeCool = icon(() => [
  path('M12 2v20M2 12h20M9 4l3 3 3-3M9 20l3-3 3 3M4 9l3 3-3 3M20 9l-3 3 3 3'),
])
export const IconModeHeat = icon(() => [
  circle(12, 12, 4),
  path('M12 2v2M12 20v2M4.93 4.93l1.41 1.41M17.66 17.66l1.41 1.41M2 12h2M20 12h2M6.34 17.66l-1.41 1.41M19.07 4.93l-1.41 1.41'),
])
export const IconModeDry = icon(() => [
  path('M12 2.7C12 2.7 5.5 9.5 5.5 14.5a6.5 6.5 0 0 0 13 0C18.5 9.5 12 2.7 12 2.7z'),
])
export const IconModeFan = icon(() => [circle(12, 12, 10), blades(12, 12, 1.15, 1.8)])

export const IconFanAuto = icon(() => [circle(12, 12, 10), blades(12, 12, 1.15, 1.8)])
function speedIcon(bars: number) {
  const all = ['M17.5 15v3', 'M20 12.5v5.5', 'M22.5 10v8']
  return icon(() => [circle(8.5, 12, 7), blades(8.5, 12, 0.8, 1.6), path(all.slice(0, bars).join(''))])
}
export const IconFanLow = speedIcon(1)
export const IconFanMedium = speedIcon(2)
export const IconFanHigh = speedIcon(3)

export const IconSwingOff = icon(() => [path('M6 6l12 12M18 6L6 18')])
export const IconSwingVertical = icon(() => [path('M12 3v18M8 7l4-4 4 4M8 17l4 4 4-4')])
export const IconSwingHorizontal = icon(() => [path('M3 12h18M7 8l-4 4 4 4M17 8l4 4-4 4')])
export const IconSwingAll = icon(() => [
  path('M12 3v18M3 12h18M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3'),
])

export const IconMinus = icon(() => [path('M5 12h14')])
export const IconPlus = icon(() => [path('M12 5v14M5 12h14')])
export const IconClose = icon(() => [path('M6 6l12 12M18 6L6 18')])
export const IconPower = icon(() => [path('M12 3v8M17.66 6.34a8 8 0 1 1-11.32 0')])
export const IconAlert = icon(() => [circle(12, 12, 10), path('M12 7v6M12 16.5v.01')])

// Messenger logo: two overlapping speech bubbles, filled.
export const IconMessenger: FunctionalComponent = (_props, { attrs }) =>
  h('svg', { viewBox: '0 0 24 24', 'aria-hidden': 'true', ...attrs }, [
    h('ellipse', { cx: 9.5, cy: 10, rx: 8, ry: 6.5, fill: 'currentColor' }),
    h('ellipse', { cx: 16, cy: 15, rx: 6.5, ry: 5, fill: 'currentColor', stroke: '#fff', 'stroke-width': 1.2 }),
  ])
IconMessenger.inheritAttrs = false

export const modeIcons: Record<string, FunctionalComponent> = {
  自动: IconModeAuto,
  制冷: IconModeCool,
  制热: IconModeHeat,
  除湿: IconModeDry,
  送风: IconModeFan,
}
export const fanIcons: Record<string, FunctionalComponent> = {
  自动: IconFanAuto,
  低速: IconFanLow,
  中速: IconFanMedium,
  高速: IconFanHigh,
}
export function swingIcon(value: string): FunctionalComponent {
  if (value === 'off') return IconSwingOff
  if (value === 'vertical') return IconSwingVertical
  if (value === 'horizontal') return IconSwingHorizontal
  return IconSwingAll
}
