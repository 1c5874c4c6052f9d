// Light and fresh-air parts of the control panel.
//
// Use:
//   const lights = useLights(state, window.electronAPI, showToast)   // in AcPanel's setup; it
//   listens for the light and fresh-air pushes itself while that component lives
//   after a room profile is applied and the views redrawn: await nextTick(); lights.resizeWindow()
//
// Every component takes one prop, `lights`: the object useLights returned (it carries the panel
// state too, for the header dot, the titles and the notice). Pass the same object to all four:
//   <FreshAirSidebar v-if="lights.showFreshAirSidebar.value" :lights="lights" />
//   <LightSidebar v-if="lights.showLightSidebar.value" :lights="lights" />
//   <LightOnlyPanel :lights="lights" />   <FreshAirOnlyPanel :lights="lights" />
// The sidebars render only their column; AcPanel decides whether they show.
//
// useLights sets up a watcher (size follows the layout), so call it inside a component's setup.
import './lights.css'

export { useLights } from './useLights'
export type { Lights } from './useLights'
export type { LightsState, LightsApi, ShowToast } from './types'
export { switchPosition, requestedSize, basicFanName } from './rules'
export { default as LightSidebar } from './LightSidebar.vue'
export { default as FreshAirSidebar } from './FreshAirSidebar.vue'
export { default as LightOnlyPanel } from './LightOnlyPanel.vue'
export { default as FreshAirOnlyPanel } from './FreshAirOnlyPanel.vue'
