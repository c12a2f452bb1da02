import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { fileURLToPath } from 'node:url'

// Relative asset URLs: every window loads the one page from pell://localhost/<route>,
// and all routes sit one level below the root.
export default defineConfig({
  base: './',
  plugins: [vue(), tailwindcss()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    chunkSizeWarningLimit: 1024,
  },
  test: {
    environment: 'happy-dom',
    include: ['src/**/*.test.ts', 'ai-page/**/*.test.ts', 'test-support/**/*.test.ts'],
    // Real-SQL tests: pell_sql_bridge per worker slot (test-support/README.md).
    globalSetup: ['./test-support/globalSetup.ts'],
    setupFiles: ['./test-support/bridgeSlot.ts'],
  },
})
