// Builds the two mind-map scripts: markmap.js, the loader that pages the application writes inline (the
// mind-map window and exported maps), and index.html, the page of the chat screen's mind-map panel with its
// script inlined (the panel hands the page to its web view as text).
// Usage: node build.mjs <output folder>
import { build } from "esbuild";
import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundleOptions, outputFolder } from "../page_build.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = outputFolder();

// Without "<script" an inline copy can never enter the parser's double-escaped state, and without
// "</script" it can never end its element early.
function checkInline(name, text) {
  if (/<\/?script/i.test(text)) {
    console.error(`${name} holds text that would break out of an inline script element`);
    process.exit(1);
  }
}

const options = {
  ...bundleOptions,
  legalComments: "none",
  // The scripts are placed inside <script> elements.
  supported: { "inline-script": false },
};

const outfile = join(out, "markmap.js");
await build({ ...options, entryPoints: [join(here, "src/loader.js")], outfile });
checkInline("markmap.js", readFileSync(outfile, "utf8"));

const page = await build({ ...options, entryPoints: [join(here, "src/page.js")], write: false });
const script = page.outputFiles[0].text;
checkInline("the panel page's script", script);
const template = readFileSync(join(here, "src/index.html"), "utf8");
const parts = template.split("/*PAGE_SCRIPT*/");
if (parts.length !== 2) {
  console.error("src/index.html must hold the script placeholder once");
  process.exit(1);
}
writeFileSync(join(out, "index.html"), parts[0] + script + parts[1]);
