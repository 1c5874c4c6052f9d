import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// One script and one stylesheet with fixed names, no module-preload helper: the native side
// serves exactly these files from memory over app://.
export default defineConfig(({ command }) => ({
  plugins: [vue()],
  // The page uses <script setup> only: the built script leaves out Vue's options API and
  // devtools hooks (less script for the web process to hold). Tests run the full Vue.
  define:
    command === 'build'
      ? { __VUE_OPTIONS_API__: 'false', __VUE_PROD_DEVTOOLS__: 'false', __VUE_PROD_HYDRATION_MISMATCH_DETAILS__: 'false' }
      : {},
  base: './',
  build: {
    // What the oldest engines the client accepts run: WebView2 runtime 91.0.864.35 is Chromium 91
    // (tests/unit/buildTarget.test.ts ties this to the client's floor); Safari 16 stands for
    // Debian 12's WebKitGTK, as in Vite's own default.
    target: ['chrome91', 'safari16'],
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
}))
