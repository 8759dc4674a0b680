import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The built folder is embedded into the program, so every file must be
// reachable by an absolute path from "/" (the custom scheme serves the root).
export default defineConfig({
  base: "/",
  plugins: [react(), tailwindcss()],
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Keep fonts as files: the content security policy allows data: fonts,
    // but separate files keep the script bundle small.
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 1500,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/test/setup.ts"],
    // CTest runs this suite beside the C++ programs; leave room for a loaded machine.
    testTimeout: 30_000,
    // Under CTest (CI is set) a test that loses a timing race on a saturated machine gets one more
    // try; the reporter names it, and a test that fails twice still fails the run.
    retry: process.env.CI ? 1 : 0,
  },
});
