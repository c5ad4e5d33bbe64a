// Builds the drawing page into one folder: index.html, index.js and the library's own assets (fonts and
// lazily loaded chunks). Usage: node build.mjs <output folder>
import { build } from "esbuild";
import { cpSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error("usage: node build.mjs <output folder>");
  process.exit(2);
}

mkdirSync(out, { recursive: true });
await build({
  entryPoints: [join(here, "src/main.jsx")],
  bundle: true,
  minify: true,
  legalComments: "linked",
  format: "iife",
  // The Chromium of the system's web engine.
  target: "chrome102",
  outfile: join(out, "index.js"),
  define: {
    "process.env.NODE_ENV": '"production"',
    "process.env.IS_PREACT": '"false"',
  },
  logLevel: "warning",
});
cpSync(join(here, "src/index.html"), join(out, "index.html"));
const assets = join(out, "excalidraw-assets");
rmSync(assets, { recursive: true, force: true });
cpSync(join(here, "node_modules/@excalidraw/excalidraw/dist/excalidraw-assets"), assets, { recursive: true });
