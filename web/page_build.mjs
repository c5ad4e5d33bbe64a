// Shared by the build scripts of the bundled pages (each imports esbuild from its own packages).
import { mkdirSync } from "node:fs";

// The output folder named on the command line, created; exits with a usage line when none is named.
export function outputFolder() {
  const out = process.argv[2];
  if (!out) {
    console.error("usage: node build.mjs <output folder>");
    process.exit(2);
  }
  mkdirSync(out, { recursive: true });
  return out;
}

// The esbuild options every page shares: one minified script for the Chromium of the system's web engine.
export const bundleOptions = {
  bundle: true,
  minify: true,
  format: "iife",
  target: "chrome102",
  logLevel: "warning",
};
