#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace app::excalidraw_scripts {

// Readiness polling and the scene access object over the page's local storage.
QString setup();
// Loads a stored drawing: through the page's own loader, else by rendering a fresh editor with it.
QString load(const QJsonArray& elements, const QJsonObject& settings, const QJsonObject& files);
// Attempt `attempt` (1-based) of loading again after the first load failed.
QString retry(const QJsonArray& elements, const QJsonObject& settings, const QJsonObject& files, int attempt);
QString availabilityCheck();
// Calls "onExcalidrawPainted" once the page has painted a frame after everything given to it so far; the
// page then makes a few frames more, until stopFrames.
QString reportPaint();
// Ends those frames, and a report still on its way: it asks for no frame more.
QString stopFrames();
// Export capture, blob links and the page's own periodic save.
QString downloadHandler();
// The scene the page keeps under "excalidraw", or null.
QString localStorageRead();
// The scene as the editor holds it, found through the scene access object or the rendered tree.
QString pageQuery();
QString clearStorage();
QString fullCleanup();
// Fetches a blob URL of the page and hands its bytes to "saveFile".
QString blobFetch(const QString& url, const QString& fileName);

}  // namespace app::excalidraw_scripts
