/// <reference types="vitest/config" />
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

// Two pages, one shared chunk: React and the bridge (and whatever else both pages use)
// go into "useBridge-<hash>.js", which both page scripts import.
const shared = /[\\/](node_modules|src[\\/]bridge|src[\\/]shared)[\\/]/;

export default defineConfig({
  plugins: [react()],
  base: '/',
  build: {
    // The program carries these files inside itself: no source maps, no inlined assets.
    sourcemap: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      input: {
        main: fileURLToPath(new URL('./index.html', import.meta.url)),
        overlay: fileURLToPath(new URL('./overlay.html', import.meta.url)),
      },
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
        codeSplitting: {
          groups: [{ name: 'useBridge', test: shared }],
        },
      },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/testing/setup.ts'],
    // Style sheets stay empty in tests, except where a test reads them as text (?raw).
    css: { include: [/\.css\?raw$/] },
    // Generous: CTest runs these beside the native tests, on a machine that may be busy.
    testTimeout: 30000,
  },
});
