// Builds the drawing page into one folder: index.html, index.js and the library's own assets (fonts and
// lazily loaded chunks). Usage: node build.mjs <output folder>
import { build } from "esbuild";
import { cpSync, readFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { bundleOptions, outputFolder } from "../page_build.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const out = outputFolder();

// The editor's laser-trail layer asks for the next animation frame before it looks whether anything is
// drawn, so once the editor is mounted it runs every frame for as long as the page lives: an idle drawing
// kept a core busy. Here the loop asks for the next frame only while a trail is drawn and stops otherwise;
// a new trail starts it again. The build fails if the library no longer holds the loop as written here.
const laserLoop =
  'key:"loop",value:function(){this.rafId=requestAnimationFrame(this.loop.bind(this)),' +
  'this.updateCollabolatorsState(),this.isDrawing?this.update():this.isRunning=!1}';
const quietLaserLoop =
  'key:"loop",value:function(){this.updateCollabolatorsState(),this.isDrawing?(this.update(),' +
  'this.rafId=requestAnimationFrame(this.loop.bind(this))):this.stop()}';
const idleLaserTrails = {
  name: "idle-laser-trails",
  setup(builder) {
    builder.onLoad({ filter: /excalidraw\.production\.min\.js$/ }, (file) => {
      const text = readFileSync(file.path, "utf8");
      if (text.split(laserLoop).length !== 2) throw new Error(`the laser-trail loop is not in ${file.path}`);
      return { contents: text.replace(laserLoop, quietLaserLoop), loader: "js" };
    });
  },
};

await build({
  ...bundleOptions,
  plugins: [idleLaserTrails],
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
