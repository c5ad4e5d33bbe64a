// Builds the mind-map loader into one script, markmap.js, that pages inline or load from our own origin.
// Usage: node build.mjs <output folder>
import { build } from "esbuild";
import { mkdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error("usage: node build.mjs <output folder>");
  process.exit(2);
}

mkdirSync(out, { recursive: true });
const outfile = join(out, "markmap.js");
await build({
  entryPoints: [join(here, "src/loader.js")],
  bundle: true,
  minify: true,
  legalComments: "none",
  format: "iife",
  // The Chromium of the system's web engine.
  target: "chrome102",
  // The script is placed inside <script> elements of generated pages.
  supported: { "inline-script": false },
  outfile,
  logLevel: "warning",
});
const text = readFileSync(outfile, "utf8");
// Without "<script" an inline copy can never enter the parser's double-escaped state, and without
// "</script" it can never end its element early.
if (/<\/?script/i.test(text)) {
  console.error("markmap.js holds text that would break out of an inline script element");
  process.exit(1);
}
