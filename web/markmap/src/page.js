// The mind-map page of the chat screen's panel. The application sends outlines with
// `window.setMarkmapContent(markdown)`, zooms through `window.markmap.autoLoader.instances[0].zoom` (`scale`
// and `scaleTo(scale)`) and hears of the page through the handlers "onMarkmapPageReady" and "onMarkmapReady".
import { zoomTransform } from "d3-zoom";
import { Transformer } from "markmap-lib/no-plugins";
import { Markmap } from "markmap-view";

const transformer = new Transformer([]);
// Outlines come from model answers: raw HTML in them is shown as text, never parsed as markup.
transformer.md.set({ html: false });

const global = (window.markmap = window.markmap || {});
const loader = (global.autoLoader = global.autoLoader || {});
const instances = [];
loader.instances = instances;

function tell(name) {
  if (window.norv && typeof window.norv.callHandler === "function")
    window.norv.callHandler(name).catch(() => {});
}

// The map's zoom as a number and a setter, over the view's d3 zoom behaviour.
function zoomOf(mm) {
  return {
    get scale() {
      return zoomTransform(mm.svg.node()).k;
    },
    scaleTo(scale) {
      mm.svg.call(mm.zoom.scaleTo, scale);
    },
  };
}

let view = null;

window.setMarkmapContent = function setMarkmapContent(markdown) {
  const { root } = transformer.transform(String(markdown));
  if (!view) {
    const svg = document.getElementById("mindmap");
    view = Markmap.create(svg, { duration: 0, maxWidth: 320 }, root);
    instances.push({ markmap: view, zoom: zoomOf(view) });
  } else {
    view.setData(root);
  }
  view.fit();
  tell("onMarkmapReady");
};

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", () => tell("onMarkmapPageReady"));
else tell("onMarkmapPageReady");
