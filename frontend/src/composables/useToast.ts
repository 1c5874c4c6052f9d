import { getCurrentInstance, onBeforeUnmount } from 'vue'
import type { PanelState, ToastKind } from '../state'

export type ShowToast = (text: string, kind?: ToastKind, duration?: number) => void

// Each notice clears whatever is showing when its own timer fires; a later notice never cancels
// an earlier one's timer. Timers still pending when the component goes are cleared.
export function useToast(state: PanelState): ShowToast {
  const pending = new Set<ReturnType<typeof setTimeout>>()
  if (getCurrentInstance()) onBeforeUnmount(() => pending.forEach(clearTimeout))
  return (text, kind = 'info', duration = 3000) => {
    state.toastText = text
    state.toastKind = kind
    const timer = setTimeout(() => {
      pending.delete(timer)
      state.toastText = ''
    }, duration)
    pending.add(timer)
  }
}
