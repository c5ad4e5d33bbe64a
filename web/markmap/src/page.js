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
// The outlines sent so far, drawn one after another.
let drawing = Promise.resolve();

// The handler hears of an outline once it is drawn and fitted: the map draws and fits later than the call,
// and a zoom asked for before that would be undone by its fit.
window.setMarkmapContent = function setMarkmapContent(markdown) {
  const { root } = transformer.transform(String(markdown));
  if (!view) {
    view = Markmap.create(document.getElementById("mindmap"), { duration: 0, maxWidth: 320 });
    instances.push({ markmap: view, zoom: zoomOf(view) });
  }
  drawing = drawing
    .then(async () => {
      await view.setData(root);
      await view.fit();
    })
    .catch(() => {})
    .then(() => tell("onMarkmapReady"));
};

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", () => tell("onMarkmapPageReady"));
else tell("onMarkmapPageReady");
