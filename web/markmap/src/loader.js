// Renders every `.markmap` element of the page from the Markdown in its `script[type="text/template"]`.
// Options are read from `window.markmap.autoLoader` (set by the page before this script runs):
// `toolbar` adds zoom buttons, `manual` leaves rendering to a call of `renderAll()`.
import { Transformer } from "markmap-lib/no-plugins";
import { Markmap } from "markmap-view";

const transformer = new Transformer([]);
// Model answers are untrusted: raw HTML in them is shown as text, never parsed as markup.
transformer.md.set({ html: false });

// The page escapes what could end the template element; this undoes exactly that escaping.
export function decodeTemplate(text) {
  return text.replace(/<\\([\\\/!])/g, "<$1");
}

const global = (window.markmap = window.markmap || {});
const options = (global.autoLoader = global.autoLoader || {});
const instances = [];

function button(label, title, onClick) {
  const element = document.createElement("button");
  element.type = "button";
  element.textContent = label;
  element.title = title;
  element.addEventListener("click", onClick);
  return element;
}

function addToolbar(container, mm) {
  const bar = document.createElement("div");
  bar.className = "markmap-toolbar";
  bar.append(
    button("+", "Zoom in", () => mm.rescale(1.25)),
    button("−", "Zoom out", () => mm.rescale(0.8)),
    button("⤢", "Fit window", () => mm.fit()),
  );
  container.append(bar);
}

function render(container) {
  if (container.dataset.markmapRendered) return;
  container.dataset.markmapRendered = "1";
  const template = container.querySelector('script[type="text/template"]');
  const markdown = decodeTemplate(template ? template.textContent : "");
  const { root } = transformer.transform(markdown);
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("class", "markmap-svg");
  svg.style.width = "100%";
  svg.style.height = "100%";
  container.append(svg);
  const mm = Markmap.create(svg, undefined, root);
  if (options.toolbar) addToolbar(container, mm);
  instances.push(mm);
}

function renderAll() {
  document.querySelectorAll(".markmap").forEach(render);
}

options.instances = instances;
options.renderAll = renderAll;
options.transformer = transformer;
global.Markmap = Markmap;

if (!options.manual) {
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", renderAll);
  else renderAll();
}
