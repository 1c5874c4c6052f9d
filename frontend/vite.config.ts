import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// One script and one stylesheet with fixed names, no module-preload helper: the native side
// serves exactly these files from memory over app://.
export default defineConfig({
  plugins: [vue()],
  base: './',
  build: {
    modulePreload: false,
    cssCodeSplit: false,
    assetsInlineLimit: 100000,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/index.js',
        chunkFileNames: 'assets/index-[name].js',
        assetFileNames: 'assets/[name][extname]',
        inlineDynamicImports: true,
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/unit/**/*.test.ts'],
  },
})
