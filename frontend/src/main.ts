import { createApp, h } from 'vue'
import { installDragHandlers } from './drag'
import { createFacade } from './bridge'
import { windowGetPosition, windowSetPosition } from './runtime'
import AcPanel from './components/AcPanel.vue'
import './style.css'

installDragHandlers(document, { get: windowGetPosition, set: windowSetPosition })
window.electronAPI = createFacade()
createApp({ render: () => h('div', { class: 'app' }, [h(AcPanel)]) }).mount('#app')
