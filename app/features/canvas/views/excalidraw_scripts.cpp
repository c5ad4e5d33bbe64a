#include "app/features/canvas/views/excalidraw_scripts.h"

#include <QJsonValue>

#include "app/features/canvas/views/excalidraw_scene.h"

namespace app::excalidraw_scripts {

QString setup() {
    return QStringLiteral(R"JS(
(function () {
  window.excalidrawReady = false;
  window.excalidrawAPI = null;
  function waitForExcalidraw() {
    return new Promise(function (resolve) {
      function check() {
        var app = document.querySelector('#app');
        var surface = document.querySelector('.excalidraw-wrapper') || document.querySelector('canvas');
        var component = window.ExcalidrawApp || window.ExcalidrawComponent;
        if (app && surface && component) {
          window.excalidrawReady = true;
          resolve(true);
        } else {
          setTimeout(check, 100);
        }
      }
      check();
    });
  }
  function readScene() {
    var text = localStorage.getItem('excalidraw');
    return text ? JSON.parse(text) : null;
  }
  function getExcalidrawAPI() {
    if (!window.excalidrawReady) return null;
    return {
      getSceneElements: function () {
        try { var s = readScene(); return s && Array.isArray(s.elements) ? s.elements : []; }
        catch (e) { return []; }
      },
      getAppState: function () {
        try { var s = readScene(); return s && s.appState ? s.appState : { viewBackgroundColor: '#ffffff' }; }
        catch (e) { return { viewBackgroundColor: '#ffffff' }; }
      },
      updateScene: function (scene) {
        try {
          scene = scene || {};
          localStorage.setItem('excalidraw', JSON.stringify({
            type: 'excalidraw', version: 2, source: 'https://excalidraw.com',
            elements: scene.elements || [],
            appState: scene.appState || { viewBackgroundColor: '#ffffff' },
            files: scene.files || {}
          }));
          return true;
        } catch (e) { return false; }
      },
      getFiles: function () {
        try { var s = readScene(); return s && s.files ? s.files : {}; }
        catch (e) { return {}; }
      }
    };
  }
  function initializeExcalidraw() {
    return waitForExcalidraw().then(function () { window.excalidrawAPI = getExcalidrawAPI(); });
  }
  if (document.readyState === 'complete') initializeExcalidraw();
  else window.addEventListener('load', initializeExcalidraw);
  window.getExcalidrawAPI = getExcalidrawAPI;
  return true;
})();
)JS");
}

namespace {

// The editor rendered from scratch by the fallback paths.
QString renderFallback(const QString& onChange) {
    return QStringLiteral(R"JS(
      var root = ReactDOM.createRoot(app);
      root.render(React.createElement('div', { style: { height: '100vh', width: '100vw' } },
        React.createElement(ExcalidrawLib.Excalidraw, {
          initialData: { elements: elements, appState: appState, files: files },
          onChange: window.stableOnChange || %1,
          handleKeyboardGlobally: true
        })));
)JS")
        .arg(onChange);
}

QString sceneLiterals(const QJsonArray& elements, const QJsonObject& settings, const QJsonObject& files) {
    return QStringLiteral("var elements = %1; var appState = %2; var files = %3;\n")
        .arg(jsonLiteral(elements), jsonLiteral(settings), jsonLiteral(files));
}

// Calls "onExcalidrawPainted" once the editor has drawn what it was given and a frame holding it is out.
// The editor renders a new scene in a task of its own and draws its canvas in an effect, a further task;
// two messages in a row run after both. (A page that is hidden draws the scene once it is shown, before its
// first animation frame.) The report waits three animation frames more: a page just shown rasters its
// first frames from nothing, and with two the view was seen white once in a while after the report, the
// frame holding the drawing not yet in it. A few frames more follow (a pixel of white at nearly no opacity
// in a corner, changed each frame), so that the view receives frames holding the drawing after the report
// even when the editor is idle by then; they end once the application has seen them, or has stopped
// waiting (stopFrames).
const char* const kPaintReport = R"JS(
  (function () {
    function moreFrames() {
      // One run of frames at a time; a second report starts it over.
      if (window.norvFrames) { window.norvFrames.left = 30; return; }
      var frames = window.norvFrames = { left: 30 };
      window.norvStopFrames = function () { frames.left = 0; };
      var pixel = document.createElement('div');
      pixel.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;background:#fff;' +
                            'pointer-events:none;opacity:0.01';
      document.body.appendChild(pixel);
      (function next() {
        if (--frames.left <= 0) { pixel.remove(); window.norvFrames = null; return; }
        pixel.style.opacity = frames.left % 2 ? '0.01' : '0.02';
        requestAnimationFrame(next);
      })();
    }
    // Given up by stopFrames when the application no longer waits for it (it took too long): then it
    // asks for no frame more.
    var run = window.norvPaintRun = { over: false };
    function frame(next) {
      requestAnimationFrame(function () { if (!run.over) next(); });
    }
    function report() {
      if (run.over) return;
      frame(function () {
        frame(function () {
          frame(function () {
            moreFrames();
            if (window.norv) window.norv.callHandler('onExcalidrawPainted');
          });
        });
      });
    }
    function afterTask(next) {
      var channel = new MessageChannel();
      channel.port1.onmessage = function () { channel.port1.close(); next(); };
      channel.port2.postMessage(null);
    }
    function start() { afterTask(function () { afterTask(report); }); }
    // A page that holds the drawing back until its editor and fonts are ready says when it went in.
    if (window.norvWhenSceneShown) window.norvWhenSceneShown(start);
    else start();
  })();
)JS";

const char* const kStoreScene =
    "localStorage.setItem('excalidraw', JSON.stringify({ type: 'excalidraw', version: 2, source: "
    "'https://excalidraw.com', elements: elements, appState: appState, files: files }));\n";

}  // namespace

QString load(const QJsonArray& elements, const QJsonObject& settings, const QJsonObject& files) {
    return QStringLiteral("(function () {\n") + sceneLiterals(elements, settings, files) +
           QStringLiteral(R"JS(
  try {
    if (typeof window.loadDiagramData === 'function') {
      var result = window.loadDiagramData(elements, appState, files);
      // Told from here, so the application learns of the painted drawing without asking again.
      if (result && result.success === true) {
)JS") + QString::fromLatin1(kPaintReport) +
           QStringLiteral(R"JS(
      }
      return result;
    }
)JS") + QString::fromLatin1(kStoreScene) +
           QStringLiteral(R"JS(
    var React = window.React, ReactDOM = window.ReactDOM, ExcalidrawLib = window.ExcalidrawLib;
    var app = document.getElementById('app');
    if (React && ReactDOM && ExcalidrawLib && app && ReactDOM.createRoot) {
)JS") + renderFallback(QStringLiteral("function () {}")) +
           QStringLiteral(R"JS(
      return { success: true, message: 'Fallback rendering with data' };
    }
    return { success: false, message: 'Fallback failed - components not available' };
  } catch (e) {
    return { success: false, message: String(e && e.message ? e.message : e) };
  }
})();
)JS");
}

QString retry(const QJsonArray& elements, const QJsonObject& settings, const QJsonObject& files,
              int attempt) {
    return QStringLiteral("(function () {\n") + sceneLiterals(elements, settings, files) +
           QStringLiteral("var attempt = %1;\n").arg(attempt) + QStringLiteral(R"JS(
  try {
    if (typeof window.loadDiagramData === 'function') {
      var result = window.loadDiagramData(elements, appState, files);
      if (result && result.success === true) return result;
    }
    var React = window.React, ReactDOM = window.ReactDOM, ExcalidrawLib = window.ExcalidrawLib;
    var app = document.getElementById('app');
    if (React && ReactDOM && ExcalidrawLib && app && ReactDOM.createRoot) {
)JS") + QString::fromLatin1(kStoreScene) +
           QStringLiteral("      app.innerHTML = '';\n") +
           renderFallback(
               QStringLiteral("function () { console.log('scene changed (retry #' + attempt + ')'); }")) +
           QStringLiteral(R"JS(
      setTimeout(function () {
        console.log('retry #' + attempt + ': canvas ' + !!document.querySelector('canvas') +
                    ', excalidraw ' + !!document.querySelector('.excalidraw'));
      }, 1000);
      return { success: true, message: 'Force rendering completed' };
    }
    return { success: false, message: 'Components not ready for retry #' + attempt };
  } catch (e) {
    return { success: false, message: String(e && e.message ? e.message : e) };
  }
})();
)JS");
}

QString availabilityCheck() {
    return QStringLiteral("!!(window.ExcalidrawLib && window.loadDiagramData && window.getDiagramData)");
}

QString reportPaint() {
    return QStringLiteral("(function () {\n") + QString::fromLatin1(kPaintReport) +
           QStringLiteral("  return true;\n})();\n");
}

QString stopFrames() {
    return QStringLiteral(
        "(function () { if (window.norvPaintRun) window.norvPaintRun.over = true;"
        " if (window.norvStopFrames) window.norvStopFrames(); return true; })();");
}

QString downloadHandler() {
    return QStringLiteral(R"JS(
(function () {
  function call(name) {
    var args = Array.prototype.slice.call(arguments, 1);
    if (!window.norv) return Promise.resolve(null);
    return window.norv.callHandler.apply(null, [name].concat(args));
  }
  function logExportClicks() {
    document.addEventListener('click', function (event) {
      var target = event.target;
      if (!target || !target.closest) return;
      var text = target.textContent || '';
      if ((target.closest('[data-testid="download-button"]')) || text.indexOf('Export') >= 0 ||
          text.indexOf('Save as') >= 0) {
        console.log('Export/Save button clicked');
      }
      var item = target.closest('.dropdown-menu-item');
      if (item && /PNG|SVG|JSON/.test(item.textContent || '')) {
        console.log('Export menu item clicked: ' + item.textContent);
      }
    }, true);
  }
  if (document.readyState === 'complete') logExportClicks();
  else window.addEventListener('load', logExportClicks);

  function extensionOf(type) {
    if (type === 'image/png') return '.png';
    if (type === 'image/svg+xml') return '.svg';
    if (type === 'application/json') return '.json';
    return '';
  }
  function readAsBase64(blob) {
    return new Promise(function (resolve, reject) {
      var reader = new FileReader();
      reader.onload = function () { resolve(String(reader.result).split(',').slice(1).join(',')); };
      reader.onerror = function () { reject(reader.error); };
      reader.readAsDataURL(blob);
    });
  }
  if (!HTMLCanvasElement.prototype.__norvToBlob) {
    var toBlob = HTMLCanvasElement.prototype.toBlob;
    HTMLCanvasElement.prototype.__norvToBlob = toBlob;
    HTMLCanvasElement.prototype.toBlob = function (callback) {
      var stack = new Error().stack || '';
      var rest = Array.prototype.slice.call(arguments, 1);
      return toBlob.apply(this, [function (blob) {
        if (callback) callback(blob);
        if (blob && /downloadToFile|exportToCanvas|exportScene/.test(stack)) {
          readAsBase64(blob).then(function (base64) {
            return call('saveFile', base64, 'excalidraw' + extensionOf(blob.type), blob.type);
          }).then(function () { return call('saveDiagram'); }).catch(function (e) { console.log(String(e)); });
        }
      }].concat(rest));
    };
  }
  if (!window.__norvFetch) {
    window.__norvFetch = window.fetch;
    window.fetch = function () {
      var stack = new Error().stack || '';
      return window.__norvFetch.apply(this, arguments).then(function (response) {
        if (response.type === 'basic' && response.status === 200 && stack.indexOf('exportToBlob') >= 0) {
          var type = response.headers.get('content-type') || '';
          var ext = type.indexOf('png') >= 0 ? '.png' : type.indexOf('svg') >= 0 ? '.svg' : '.json';
          response.clone().blob().then(readAsBase64).then(function (base64) {
            return call('saveFile', base64, 'excalidraw' + ext, type);
          }).then(function () { return call('saveDiagram'); }).catch(function (e) { console.log(String(e)); });
        }
        return response;
      });
    };
  }
  function blobLinkClick(event) {
    var node = event.target;
    while (node && node.tagName !== 'A') node = node.parentElement;
    if (!node || !node.hasAttribute('download')) return;
    var href = node.href || '';
    if (href.indexOf('blob:') !== 0) return;
    event.preventDefault();
    event.stopPropagation();
    call('handleBlobUrl', href, node.download || node.getAttribute('download') || 'excalidraw-file');
  }
  if (!window.__norvBlobLinks) {
    window.__norvBlobLinks = true;
    document.addEventListener('click', blobLinkClick, true);
  }
  function patchExistingDownloadLinks() {
    document.querySelectorAll('a[download]').forEach(function (link) {
      if (link.__norvPatched || (link.href || '').indexOf('blob:') !== 0) return;
      link.__norvPatched = true;
      link.addEventListener('click', blobLinkClick, true);
    });
  }
  patchExistingDownloadLinks();
  setInterval(patchExistingDownloadLinks, 500);
  setInterval(function () { if (window.excalidrawAPI) call('saveDiagram'); }, 30000);
  return true;
})();
)JS");
}

QString localStorageRead() {
    return QStringLiteral(R"JS(
(function () {
  try {
    var text = localStorage.getItem('excalidraw');
    if (text === null || text === undefined) return null;
    console.log('localStorage excalidraw: ' + text.substring(0, 100));
    return text;
  } catch (e) {
    return null;
  }
})();
)JS");
}

QString pageQuery() {
    return QStringLiteral(R"JS(
(function () {
  try {
    var root = document.querySelector('.excalidraw') || document.querySelector('.excalidraw-app') ||
               document.querySelector('.excalidraw-container');
    if (!root) return null;
    var api = window.excalidrawAPI || (typeof getExcalidrawAPI === 'function' ? getExcalidrawAPI() : null);
    if (api) {
      return JSON.stringify({
        type: 'excalidraw', version: 2, source: 'https://excalidraw.com',
        elements: api.getSceneElements() || [],
        appState: api.getAppState() || {},
        files: api.getFiles() || {}
      });
    }
    function search(value, depth, seen) {
      if (!value || typeof value !== 'object' || depth > 10 || seen.has(value)) return null;
      seen.add(value);
      if (Array.isArray(value.elements) && value.elements.length > 0) return value;
      for (var key in value) {
        var found = null;
        try { found = search(value[key], depth + 1, seen); } catch (e) { found = null; }
        if (found) return found;
      }
      return null;
    }
    var names = Object.getOwnPropertyNames(root);
    for (var i = 0; i < names.length; i++) {
      var name = names[i];
      if (name.indexOf('__reactProps') !== 0 && name.indexOf('__reactContainer') !== 0 &&
          name.indexOf('_reactRootContainer') !== 0) continue;
      var found = search(root[name], 0, new Set());
      if (found) {
        return JSON.stringify({
          elements: found.elements,
          appState: found.appState || { viewBackgroundColor: '#ffffff' },
          files: found.files || {}
        });
      }
    }
    return null;
  } catch (e) {
    return null;
  }
})();
)JS");
}

QString clearStorage() {
    return QStringLiteral(R"JS(
(function () {
  localStorage.clear();
  sessionStorage.clear();
  if (window.indexedDB && indexedDB.databases) {
    return indexedDB.databases().then(function (list) {
      list.forEach(function (db) { if (db.name) indexedDB.deleteDatabase(db.name); });
      return true;
    });
  }
  return true;
})();
)JS");
}

QString fullCleanup() {
    return QStringLiteral(R"JS(
(function () {
  for (var id = 0; id < 9999; id++) { clearTimeout(id); clearInterval(id); }
  return true;
})();
)JS");
}

QString blobFetch(const QString& url, const QString& fileName) {
    return QStringLiteral("(function () {\nvar url = %1; var name = %2;\n")
               .arg(jsonLiteral(url), jsonLiteral(fileName)) +
           QStringLiteral(R"JS(
  fetch(url).then(function (response) { return response.blob(); }).then(function (blob) {
    var type = blob.type || 'application/octet-stream';
    var ext = type.indexOf('png') >= 0 ? '.png' : type.indexOf('svg') >= 0 ? '.svg' :
              type.indexOf('json') >= 0 ? '.json' : '.bin';
    var reader = new FileReader();
    reader.onload = function () {
      var base64 = String(reader.result).split(',').slice(1).join(',');
      window.norv.callHandler('saveFile', base64, name + ext, type);
    };
    reader.onerror = function () { console.error('FileReader 오류:', reader.error); };
    reader.readAsDataURL(blob);
  }).catch(function (e) { console.error('Blob URL 처리 오류:', e); });
  return true;
})();
)JS");
}

}  // namespace app::excalidraw_scripts
