// One UI event for the life of the calling component: its listener goes in when the component
// mounts and comes out when it unmounts.
import { getCurrentInstance, onBeforeUnmount, onMounted } from 'vue'
import type { ElectronAPI, Listener } from '../bridge'

export type UiEvents = Pick<ElectronAPI, 'addListener' | 'removeListener'>

export function useUiEvent(api: UiEvents, name: string, listener: Listener): void {
  // A test that drives a composable without a component calls its handlers itself.
  if (!getCurrentInstance()) return
  onMounted(() => api.addListener(name, listener))
  onBeforeUnmount(() => api.removeListener(name, listener))
}
