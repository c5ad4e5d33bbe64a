// Builds the drawing page into one folder: index.html, index.js and the library's own assets (fonts and
// lazily loaded chunks). Usage: node build.mjs <output folder>
import { build } from "esbuild";
import { cpSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundleOptions, outputFolder } from "../page_build.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = outputFolder();
await build({
  ...bundleOptions,
  entryPoints: [join(here, "src/main.jsx")],
  legalComments: "linked",
  outfile: join(out, "index.js"),
  define: {
    "process.env.NODE_ENV": '"production"',
    "process.env.IS_PREACT": '"false"',
  },
});
cpSync(join(here, "src/index.html"), join(out, "index.html"));
const assets = join(out, "excalidraw-assets");
rmSync(assets, { recursive: true, force: true });
cpSync(join(here, "node_modules/@excalidraw/excalidraw/dist/excalidraw-assets"), assets, { recursive: true });
