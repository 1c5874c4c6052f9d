import type { PanelState, ToastKind } from '../state'

export type ShowToast = (text: string, kind?: ToastKind, duration?: number) => void

// Each notice clears whatever is showing when its own timer fires; a later notice never cancels
// an earlier one's timer.
export function useToast(state: PanelState): ShowToast {
  return (text, kind = 'info', duration = 3000) => {
    state.toastText = text
    state.toastKind = kind
    setTimeout(() => {
      state.toastText = ''
    }, duration)
  }
}
