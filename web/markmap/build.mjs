// Builds the mind-map loader into one script, markmap.js, that pages inline or load from our own origin.
// Usage: node build.mjs <output folder>
import { build } from "esbuild";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundleOptions, outputFolder } from "../page_build.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const outfile = join(outputFolder(), "markmap.js");
await build({
  ...bundleOptions,
  entryPoints: [join(here, "src/loader.js")],
  legalComments: "none",
  // The script is placed inside <script> elements of generated pages.
  supported: { "inline-script": false },
  outfile,
});
const text = readFileSync(outfile, "utf8");
// Without "<script" an inline copy can never enter the parser's double-escaped state, and without
// "</script" it can never end its element early.
if (/<\/?script/i.test(text)) {
  console.error("markmap.js holds text that would break out of an inline script element");
  process.exit(1);
}
