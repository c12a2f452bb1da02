import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import tailwindcss from '@tailwindcss/vite'
import { fileURLToPath } from 'node:url'

// The chat page the program carries for its AI window, built apart from the
// program's pages: the host serves it on an origin of its own (pell://ai).
export default defineConfig({
  root: fileURLToPath(new URL('./ai-page', import.meta.url)),
  base: './',
  plugins: [vue(), tailwindcss()],
  resolve: { preserveSymlinks: true, alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  build: {
    outDir: fileURLToPath(new URL('./dist-ai-page', import.meta.url)),
    emptyOutDir: true,
    target: 'es2022',
  },
})
