// The drawing page: one editor in #app that keeps the current scene under the local-storage key
// "excalidraw", reports changes to the application and loads scenes it is given.
import React from "react";
import * as ReactDOMClient from "react-dom/client";
import * as ReactDOMLegacy from "react-dom";
import * as ExcalidrawLib from "@excalidraw/excalidraw";

const STORAGE_KEY = "excalidraw";

function callHandler(name, ...args) {
  if (!window.norv || typeof window.norv.callHandler !== "function") return Promise.resolve(null);
  return window.norv.callHandler(name, ...args).catch((error) => {
    console.error(`handler ${name} failed: ${error && error.message}`);
    return null;
  });
}

let api = null;
let lastSignature = null;
// A scene given before the editor can show it as it is. A hidden page draws nothing and has a size of its
// own, not the one it is shown at: the editor gets the scene once the page is shown, and draws it once,
// centred for its real size, instead of drawing it for the hidden size and again for the shown one. An
// editor that has not started yet would replace the scene with its own empty one as it starts. Texts drawn
// before their font has loaded are measured again once it has (see onlyMeasuredAgain).
let pendingScene = null;
let fontsLoaded = false;
// Called once the pending scene is in the editor.
let sceneShownWaiters = [];
// The ids of what the editor held when the pending scene was given: anything else it holds before the scene
// is shown was drawn meanwhile, and goes into the scene.
let heldBeforeScene = new Set();
// Each element of the drawing as last loaded or reported, copied (the editor changes its elements in place).
let known = new Map();

function remember(elements) {
  known = new Map(elements.map((element) => [element.id, Object.assign({}, element)]));
}

// What was drawn on the editor while the scene given to it waits to be shown.
function drawnMeanwhile(elements) {
  if (!pendingScene) return [];
  const given = new Set(pendingScene.elements.map((element) => element.id));
  return elements.filter((element) => !element.isDeleted && !heldBeforeScene.has(element.id) && !given.has(element.id));
}

function editorStarted() {
  return api !== null && !api.getAppState().isLoading;
}

function showPendingScene() {
  if (!pendingScene || !editorStarted() || !fontsLoaded || document.visibilityState === "hidden") return;
  const scene = pendingScene;
  // The editor takes the size it is shown at while its scene is still empty, which costs nearly nothing
  // to draw; the drawing then goes in and is centred for that size, all before the next frame. A page kept
  // shown at that size has it already, and renders once.
  const shown = api.getAppState();
  if (shown.width !== window.innerWidth || shown.height !== window.innerHeight) {
    ReactDOMLegacy.flushSync(() => window.dispatchEvent(new Event("resize")));
  }
  // Strokes drawn on the editor while it waited for the scene stay, on top of it.
  const elements = scene.elements.concat(drawnMeanwhile(api.getSceneElements()));
  pendingScene = null;
  const fileList = Object.values(scene.files);
  if (fileList.length > 0) api.addFiles(fileList);
  ReactDOMLegacy.flushSync(() => {
    api.updateScene({ elements, appState: scene.appState });
    if (scene.elements.length > 0) api.scrollToContent(scene.elements, { fitToContent: false });
  });
  const waiters = sceneShownWaiters;
  sceneShownWaiters = [];
  waiters.forEach((waiter) => waiter());
}
document.addEventListener("visibilitychange", showPendingScene);

// From a task of its own: the editor's change callback runs while it renders, where it cannot render again
// at once.
let showScheduled = false;
function showPendingSceneSoon() {
  if (showScheduled) return;
  showScheduled = true;
  setTimeout(() => {
    showScheduled = false;
    showPendingScene();
  }, 0);
}

// Runs `callback` once the editor shows the scene given last (at once when none waits).
function whenSceneShown(callback) {
  if (pendingScene) sceneShownWaiters.push(callback);
  else callback();
}

// The fonts of the drawings' texts, loaded before any drawing is shown. Waiting for the set to be ready as
// well lets the editor hear of them first: it marks them loaded and measures no text again later. A font
// that does not come within a few seconds holds no drawing back any longer.
const FONT_WAIT_MS = 3000;
function loadDrawingFonts() {
  const fonts = ["20px Virgil", "20px Cascadia"].map((font) => document.fonts.load(font).catch(() => null));
  const loaded = Promise.all(fonts).then(() => document.fonts.ready);
  const givenUp = new Promise((resolve) => setTimeout(resolve, FONT_WAIT_MS));
  Promise.race([loaded, givenUp])
    .catch(() => null)
    .then(() => {
      fontsLoaded = true;
      showPendingSceneSoon();
    });
}

// Compact: the local storage holds 5 MiB of text, and the indented form of a drawing with many points
// is several times its size.
function sceneJson(elements, appState, files) {
  return JSON.stringify(JSON.parse(ExcalidrawLib.serializeAsJSON(elements, appState, files || {}, "local")));
}

// Pointer moves and selection changes also call onChange; only a changed drawing is stored and reported.
function settingsOf(appState, files) {
  return [Object.keys(files || {}).length, appState.viewBackgroundColor, appState.theme, appState.gridSize].join("|");
}

function signatureOf(elements, appState, files) {
  return `${ExcalidrawLib.getSceneVersion(elements)}|${settingsOf(appState, files)}`;
}

// Fields a text's measuring sets. Its place moves with its size (centred and right-aligned texts): a text
// whose size stayed and that moved was moved by the user.
const MEASURED_FIELDS = new Set(["version", "versionNonce", "updated", "width", "height", "baseline"]);

// A font that loads late makes the editor measure its texts again, which gives them new versions: the
// drawing is the same. True when that is all that changed since the drawing was last loaded or reported.
function onlyMeasuredAgain(elements) {
  if (elements.length !== known.size) return false;
  let measured = false;
  for (const element of elements) {
    const before = known.get(element.id);
    if (!before) return false;
    if (before.version === element.version) continue;
    if (element.type !== "text") return false;
    const resized = before.width !== element.width || before.height !== element.height;
    const keys = new Set(Object.keys(before).concat(Object.keys(element)));
    for (const key of keys) {
      if (before[key] === element[key] || MEASURED_FIELDS.has(key)) continue;
      if (resized && (key === "x" || key === "y")) continue;
      return false;
    }
    measured = true;
  }
  return measured;
}

function reportDrawing(elements, appState, files) {
  const signature = signatureOf(elements, appState, files);
  if (signature === lastSignature) return;
  const sameSettings = lastSignature !== null && lastSignature.endsWith(`|${settingsOf(appState, files)}`);
  lastSignature = signature;
  if (sameSettings && onlyMeasuredAgain(elements)) {
    remember(elements);
    return;
  }
  remember(elements);
  const text = sceneJson(elements, appState, files);
  localStorage.setItem(STORAGE_KEY, text);
  const scene = JSON.parse(text);
  callHandler("onExcalidrawChange", {
    elements: scene.elements,
    appState: scene.appState,
    files: scene.files,
  });
}

function stableOnChange(elements, appState, files) {
  try {
    // The editor does not show the drawing it was given yet: what it held before is nobody's drawing. What
    // is drawn on it meanwhile is reported with the drawing, which it joins once shown. Its first call also
    // says it has started, and may take the drawing now.
    if (pendingScene) {
      showPendingSceneSoon();
      const drawn = drawnMeanwhile(elements);
      if (drawn.length > 0) {
        reportDrawing(
          pendingScene.elements.concat(drawn),
          pendingScene.appState,
          Object.assign({}, files, pendingScene.files),
        );
      }
      return;
    }
    // The first call shows the empty editor as it starts, which is nobody's drawing: reporting it would
    // replace a stored drawing that is about to be loaded.
    if (lastSignature === null) {
      lastSignature = signatureOf(elements, appState, files);
      remember(elements);
      return;
    }
    reportDrawing(elements, appState, files);
  } catch (error) {
    callHandler("onExcalidrawError", String(error && error.message ? error.message : error));
  }
}

function loadDiagramData(elements, appState, files) {
  try {
    const restored = ExcalidrawLib.restore(
      { elements: elements || [], appState: appState || {}, files: files || {} },
      null,
      null,
    );
    // What is loaded is what the application holds already: the editor's report of it, and of anything it
    // held before, is no change.
    lastSignature = signatureOf(restored.elements, restored.appState, files || {});
    remember(restored.elements);
    if (!pendingScene) heldBeforeScene = new Set(api ? api.getSceneElementsIncludingDeleted().map((e) => e.id) : []);
    pendingScene = { elements: restored.elements, appState: restored.appState, files: files || {} };
    showPendingScene();
    localStorage.setItem(STORAGE_KEY, sceneJson(restored.elements, restored.appState, files || {}));
    return { success: true, message: `Loaded ${restored.elements.length} elements` };
  } catch (error) {
    return { success: false, message: String(error && error.message ? error.message : error) };
  }
}

function getDiagramData() {
  if (pendingScene) {
    const elements = pendingScene.elements.concat(api ? drawnMeanwhile(api.getSceneElements()) : []);
    return JSON.parse(sceneJson(elements, pendingScene.appState, pendingScene.files));
  }
  if (!api) return null;
  return JSON.parse(sceneJson(api.getSceneElements(), api.getAppState(), api.getFiles()));
}

function App() {
  return React.createElement(
    "div",
    { className: "excalidraw-wrapper" },
    React.createElement(ExcalidrawLib.Excalidraw, {
      excalidrawAPI: (made) => {
        if (api || !made) return;
        api = made;
        window.excalidrawLibApi = made;
        // The editor's styles, which declare the fonts, are in the page by now.
        loadDrawingFonts();
        // Ready once the library's lazily loaded chunk has run too (the window's load waits for it): run
        // later, its half a second of compiling would fall on the first drawing put into the page.
        if (document.readyState === "complete") callHandler("onExcalidrawReady");
        else window.addEventListener("load", () => callHandler("onExcalidrawReady"), { once: true });
      },
      onChange: stableOnChange,
      handleKeyboardGlobally: true,
      langCode: "en",
    }),
  );
}

// The storage is shared by every drawing page of the application; what another page left there is not
// this page's drawing.
localStorage.removeItem(STORAGE_KEY);

window.React = React;
window.ReactDOM = Object.assign({}, ReactDOMLegacy, ReactDOMClient);
window.ExcalidrawLib = ExcalidrawLib;
window.ExcalidrawComponent = ExcalidrawLib.Excalidraw;
window.ExcalidrawApp = App;
window.stableOnChange = stableOnChange;
window.loadDiagramData = loadDiagramData;
window.getDiagramData = getDiagramData;
window.norvWhenSceneShown = whenSceneShown;
window.addEventListener("error", (event) => callHandler("onExcalidrawError", String(event.message)));

ReactDOMClient.createRoot(document.getElementById("app")).render(React.createElement(App));
