// Builds the page into one script bundle and one style sheet under /assets. The static files (fonts,
// symbol, icon, artwork) come from the public folder that scripts/make-assets.mjs fills; the native
// build points TAVLO_PUBLIC_DIR and TAVLO_OUT_DIR into its own build tree.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  publicDir: process.env.TAVLO_PUBLIC_DIR ?? "public",
  clearScreen: false,
  server: { port: 1420, strictPort: true },
  build: {
    outDir: process.env.TAVLO_OUT_DIR ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // Every asset keeps its own file: the page's policy allows no data: addresses.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  test: { environment: "node" },
});
