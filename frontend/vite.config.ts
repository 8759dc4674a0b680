import fs from "node:fs";
import path from "node:path";
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

const TEST_FILES = "src/**/*.test.{ts,tsx}";

/**
 * The test files that replace a module of the application (`vi.mock`, `vi.doMock`). A replacement
 * reaches only the modules imported after it, so these files run with a module graph of their own;
 * every other file shares its worker's graph and page, which saves starting a page and loading the
 * application's modules again for each file.
 */
function filesReplacingModules(dir = path.join(__dirname, "src")): string[] {
  const found: string[] = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...filesReplacingModules(full));
    else if (
      /\.test\.tsx?$/.test(entry.name) &&
      /\bvi\.(mock|doMock)\(/.test(fs.readFileSync(full, "utf8"))
    )
      found.push(path.relative(__dirname, full).split(path.sep).join("/"));
  }
  return found;
}
const ownModuleGraph = filesReplacingModules();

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
    // The hidden render window's page is an entry of its own (pdf-render.html).
    rollupOptions: {
      input: {
        main: path.join(__dirname, "index.html"),
        "pdf-render": path.join(__dirname, "pdf-render.html"),
      },
    },
  },
  test: {
    environment: "jsdom",
    setupFiles: ["src/test/setup.ts"],
    projects: [
      {
        extends: true,
        test: { name: "shared", include: [TEST_FILES], exclude: ownModuleGraph, isolate: false },
      },
      { extends: true, test: { name: "isolated", include: ownModuleGraph } },
    ],
    // CTest runs this suite beside the C++ programs; leave room for a loaded machine.
    testTimeout: 30_000,
    // No second try, under CTest or anywhere: all these files are one CTest entry, so a retry here
    // would hide a flaky test inside an entry that passed. A test that depends on timing is mended.
    retry: 0,
  },
});
