// Value tables between the wire's words and the Chinese names the panel shows.
// A value a table does not hold passes through unchanged (see `lookup`).
import { stringOf } from './composables/values'

export const modeNames: Record<string, string> = {
  cool: '制冷',
  heat: '制热',
  dry: '除湿',
  fan: '送风',
  fan_only: '送风',
  auto: '自动',
  heat_cool: '自动',
}

export const basicFanNames: Record<string, string> = {
  auto: '自动', Auto: '自动', AUTO: '自动',
  low: '低速', Low: '低速', LOW: '低速',
  medium: '中速', Medium: '中速', MEDIUM: '中速',
  middle: '中速', Middle: '中速', MIDDLE: '中速',
  high: '高速', High: '高速', HIGH: '高速',
}

export const extendedFanNames: Record<string, string> = {
  ...basicFanNames,
  自动: '自动', 低: '低速', 中: '中速', 高: '高速',
  自动风: '自动', 低风: '低速', 中风: '中速', 高风: '高速',
}

export const powerNames: Record<string, string> = { on: '开启', off: '关闭', ON: '开启', OFF: '关闭' }

export const modeCommands: Record<string, string> = {
  制冷: 'cool',
  制热: 'heat',
  除湿: 'dry',
  送风: 'fan_only',
  自动: 'auto',
}

export const fanCommands: Record<string, string> = { 自动: 'auto', 低速: 'low', 中速: 'medium', 高速: 'high' }

export const swingLabels: Record<string, string> = {
  off: '关闭',
  vertical: '上下',
  horizontal: '左右',
  both: '双向',
  on: '开启',
  '1': '档位1',
  '2': '档位2',
  '3': '档位3',
}

export const swingNoticeLabels: Record<string, string> = {
  off: '关闭',
  vertical: '上下',
  horizontal: '左右',
  both: '双向',
}

// Own keys only: a value such as "constructor" must pass through, not hit Object.prototype.
export function lookup(table: Record<string, string>, value: unknown): string {
  const text = stringOf(value)
  return Object.prototype.hasOwnProperty.call(table, text) ? table[text] : text
}
