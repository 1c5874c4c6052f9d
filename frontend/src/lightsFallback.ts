// Stand-ins for the light and fresh-air views until their module is wired in.
import { computed, defineComponent, h } from 'vue'
import type { ElectronAPI } from './bridge'
import type { PanelState } from './state'
import type { ShowToast } from './composables/useToast'

const placeholder = (cls: string, title: string) =>
  defineComponent({
    props: { lights: { type: Object, required: true } },
    setup: () => () =>
      h('div', { class: cls }, [h('div', { class: 'lp-header' }, [h('span', { class: 'lp-title' }, title)])]),
  })

export const LightOnlyPanel = placeholder('light-panel', '灯光')
export const FreshAirOnlyPanel = placeholder('fa-panel', '新风')
export const LightSidebar = placeholder('light-sidebar', '灯光')
export const FreshAirSidebar = placeholder('freshair-sidebar', '新风')

export function useLights(state: PanelState, api: ElectronAPI, _showToast: ShowToast) {
  return {
    showLightSidebar: computed(() => false),
    showFreshAirSidebar: computed(() => false),
    lightOnlyWithFreshAir: computed(() => false),
    onLightStatusPush: (_p: unknown) => {},
    onLightSettingsUpdate: (_p: unknown) => {},
    onFreshAirStatusPush: (_p: unknown) => {},
    resizeWindow: () => {
      if (state.freshAirOnlyMode) void api.setWindowSize(300, 240).catch(() => {})
      else if (!state.lightOnlyMode) void api.setWindowSize(360, 600).catch(() => {})
    },
  }
}
