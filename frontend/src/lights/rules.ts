// Pure rules for lights, fresh air and the window size; useLights wires them to the state.
import { basicFanNames, fanCommands, lookup } from '../tables'
import type { LightEntry, LightsState, SwitchSettings } from './types'

const ROWS: Record<number, readonly string[]> = {
  1: ['single'],
  2: ['left', 'right'],
  4: ['first', 'second', 'third', 'fourth'],
  6: ['first', 'second', 'third', 'fourth', 'fifth', 'sixth'],
}
const THREE = ['left', 'middle', 'right'] as const

// The position word of light i among n lights; undefined beyond the row (4th and 5th of five).
export function switchPosition(i: number, n: number): string | undefined {
  return (ROWS[n] ?? THREE)[i]
}

// The switch-settings table that governs n lights; only a JSON object counts as a table.
export function colSettingsFor(state: LightsState, n: number): SwitchSettings | null {
  const table = n === 1 ? state.col1 : n === 2 ? state.col2 : n === 4 ? state.col4 : n === 6 ? state.col6 : state.col3
  return isObject(table) ? table : null
}

// A missing, null or non-list visibleSwitches/controllableSwitches puts no limit on that aspect,
// exactly as if the whole table were absent: the controller left it unset, so every light shows
// (or may be switched). Only an actual list, even an empty one, restricts.
export function positionAllowed(list: unknown, position: string | undefined): boolean {
  if (!Array.isArray(list)) return true
  return position !== undefined && list.includes(position)
}

// Only entries that are objects are lights; anything else in the list is skipped.
export function lightsOf(state: LightsState): LightEntry[] {
  return Array.isArray(state.lightDevices) ? state.lightDevices.filter(isObject) : []
}

// A light's index: the first entry carrying its entity_id.
export function lightIndex(lights: LightEntry[], light: LightEntry): number {
  return lights.findIndex((d) => d.entity_id === light.entity_id)
}

const NAME_KEYS: Record<number, [string, readonly string[]]> = {
  1: ['col1', ['single']],
  2: ['col2', ['left', 'right']],
  3: ['col3', THREE],
  4: ['col4', ['first', 'second', 'third', 'fourth']],
  6: ['col6', ['first', 'second', 'third', 'fourth', 'fifth', 'sixth']],
}

function nameAt(names: unknown, col: string, key: string | undefined): string {
  if (!isObject(names) || key === undefined) return ''
  const table = (names as Record<string, unknown>)[col]
  if (!isObject(table)) return ''
  const name = (table as Record<string, unknown>)[key]
  return typeof name === 'string' ? name : ''
}

// The shown name of light i among n: the name for its position, then col3's name for the first
// three lights of any count, then 开关<i+1>.
export function switchName(names: unknown, i: number, n: number): string {
  if (isObject(names)) {
    const entry = NAME_KEYS[n]
    if (entry) {
      const name = nameAt(names, entry[0], entry[1][i])
      if (name) return name
    }
    if (i < 3) {
      const name = nameAt(names, 'col3', THREE[i])
      if (name) return name
    }
  }
  return '开关' + (i + 1)
}

export interface LayoutInputs {
  freshAirOnlyMode: boolean
  lightOnlyMode: boolean
  visibleCount: number
  lightOnlyWithFreshAir: boolean
  showLightSidebar: boolean
  showFreshAirSidebar: boolean
}

// The window size a layout asks for; the native side clamps it to its limits.
export function requestedSize(p: LayoutInputs): { width: number; height: number } {
  if (p.freshAirOnlyMode) return { width: 300, height: 240 }
  if (p.lightOnlyMode) {
    const v = p.visibleCount
    const f = p.lightOnlyWithFreshAir
    if (v === 0) return { width: 320, height: f ? 190 : 70 }
    const [columns, width] = v === 1 ? [1, 200] : v === 2 || v === 4 ? [2, 280] : [3, 320]
    const height = 70 + 160 * Math.ceil(v / columns)
    return f ? { width: Math.max(width, 320), height: height + 90 } : { width, height }
  }
  const width =
    p.showLightSidebar && p.showFreshAirSidebar ? 530 : p.showFreshAirSidebar ? 440 : p.showLightSidebar ? 450 : 360
  return { width, height: 600 }
}

// Chinese name of a fan speed as the controller reports it; unknown values pass through.
export function basicFanName(value: string): string {
  return lookup(basicFanNames, value)
}

// The fresh-air fan choices, with the values sent for them.
export const FRESH_AIR_FANS = ['低速', '中速', '高速'].map((name) => ({ name, value: fanCommands[name] }))

export function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v)
}
