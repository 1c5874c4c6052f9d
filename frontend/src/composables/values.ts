// Reading loosely typed payload values.

export function isPresent(v: unknown): boolean {
  return v !== undefined && v !== null
}

// String(v), or the object's tag when it has no usable toString: a JSON object may carry a
// "toString" key of its own, which String would try to call.
export function stringOf(v: unknown): string {
  try {
    return String(v)
  } catch {
    return Object.prototype.toString.call(v)
  }
}

// Text of a value, or "" for a missing one.
export function textOf(v: unknown): string {
  return isPresent(v) ? stringOf(v) : ''
}

// A finite number from a payload value, or null when it gives none.
export function numberOf(v: unknown): number | null {
  if (typeof v === 'number') return Number.isFinite(v) ? v : null
  if (typeof v === 'string' && v.trim() !== '') {
    const n = Number(v)
    return Number.isFinite(n) ? n : null
  }
  return null
}

// The decimal integer at the start of a text, after optional spaces and sign ("26.5" -> 26).
export function leadingInt(text: string): number | null {
  const m = /^\s*([+-]?\d+)/.exec(text)
  return m ? parseInt(m[1], 10) : null
}

export function errorText(e: unknown): string {
  return e instanceof Error ? e.message : stringOf(e)
}
