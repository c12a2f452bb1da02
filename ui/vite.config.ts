import { defineConfig } from 'vitest/config'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { existsSync, realpathSync } from 'node:fs'
import { dirname } from 'node:path'
import { fileURLToPath } from 'node:url'

// The page is built and tested in the build folder's ui/, where its packages
// are; the source folder holds none (ui/CMakeLists.txt).
if (existsSync(fileURLToPath(new URL('./CMakeLists.txt', import.meta.url)))) {
  throw new Error("run this in the build folder's ui/ after a build, e.g. cd build/ui && npx vitest run")
}

// vitest finds the set-up files through the links to their real place in the
// checkout: that folder is served too.
const here = fileURLToPath(new URL('.', import.meta.url))
const sources = dirname(realpathSync(fileURLToPath(new URL('./src', import.meta.url))))

// Relative asset URLs: every window loads the one page from pell://localhost/<route>,
// and all routes sit one level below the root.
export default defineConfig({
  server: { fs: { allow: [here, sources] } },
  base: './',
  plugins: [vue(), tailwindcss()],
  resolve: { preserveSymlinks: true, alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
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
    // Limits for a machine kept busy (CI may have two loaded cores): a verdict must
    // not depend on its speed. A timed-out test's bridge requests are abandoned
    // (test-support/bridgeContext.ts).
    testTimeout: 60_000,
    hookTimeout: 120_000,
    teardownTimeout: 60_000,
  },
})
