// Line icons on a 24-unit grid, stroked in the current text colour so the stylesheet colours them.
import { defineComponent, h, type PropType } from 'vue'

function icon(children: () => ReturnType<typeof h>[], strokeWidth = 2) {
  return h(
    'svg',
    {
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': strokeWidth,
      'stroke-linecap': 'round',
      'stroke-linejoin': 'round',
      'aria-hidden': 'true',
    },
    children(),
  )
}

export const BulbIcon = defineComponent({
  name: 'BulbIcon',
  setup: () => () =>
    icon(() => [
      h('path', { d: 'M9 18h6' }),
      h('path', { d: 'M10 21h4' }),
      h('path', {
        d: 'M12 3a6 6 0 0 0-3.6 10.8c.7.6 1.1 1.3 1.1 2.1V18h5v-2.1c0-.8.4-1.5 1.1-2.1A6 6 0 0 0 12 3z',
      }),
    ]),
})

export const PowerIcon = defineComponent({
  name: 'PowerIcon',
  setup: () => () => icon(() => [h('path', { d: 'M12 3v9' }), h('path', { d: 'M6.3 6.8a8 8 0 1 0 11.4 0' })]),
})

// A smaller fan circle with three blades, and one to three short bars on its right for the speed.
export const FanIcon = defineComponent({
  name: 'FanIcon',
  props: { level: { type: Number as PropType<number>, required: true } },
  setup(props) {
    const bars: Record<number, number[]> = { 1: [12], 2: [9.5, 14.5], 3: [7, 12, 17] }
    return () =>
      icon(() => [
        h('circle', { cx: 9, cy: 12, r: 7 }),
        ...[0, 120, 240].map((angle) =>
          h('path', { d: 'M9 12c0-2.4 1.2-4 3.2-4.2', transform: `rotate(${angle} 9 12)` }),
        ),
        ...(bars[props.level] ?? []).map((y) => h('path', { d: `M19 ${y}h3` })),
      ])
  },
})

export const CloseIcon = defineComponent({
  name: 'CloseIcon',
  setup: () => () => icon(() => [h('path', { d: 'M6 6l12 12' }), h('path', { d: 'M18 6L6 18' })], 2.5),
})
