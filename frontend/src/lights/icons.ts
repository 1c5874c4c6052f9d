// The bulb of the light buttons and cards; the other icons come from the panel's icon set.
import { h } from 'vue'
import { icon } from '../icons'

export const IconBulb = icon(() => [
  h('path', { d: 'M9 18h6' }),
  h('path', { d: 'M10 21h4' }),
  h('path', { d: 'M12 3a6 6 0 0 0-3.6 10.8c.7.6 1.1 1.3 1.1 2.1V18h5v-2.1c0-.8.4-1.5 1.1-2.1A6 6 0 0 0 12 3z' }),
])
