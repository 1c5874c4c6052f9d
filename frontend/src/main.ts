import { createApp, h } from 'vue'

createApp({ render: () => h('div', { class: 'app' }, 'AcPanel') }).mount('#app')
