/*
 * Builds the JSON of stored drawings for tests. A test makes its shapes with drawingElement,
 * collects them in an array and passes that to drawingText, which wraps them in a scene and
 * returns text usable as a canvas's content. The result depends on the arguments alone.
 */
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace app::test {

// An element of a stored drawing with the fields the page writes for every shape.
inline QJsonObject drawingElement(const QString& id, const QString& type, double x, double y, double width,
                                  double height, int seed, int version, int versionNonce) {
    // The seed and both version numbers come from the caller instead of being generated, so a test
    // can predict them.
    return QJsonObject{{"id", id},
                       {"type", type},
                       {"x", x},
                       {"y", y},
                       {"width", width},
                       {"height", height},
                       {"angle", 0},
                       {"strokeColor", "#1e1e1e"},
                       {"backgroundColor", "transparent"},
                       {"fillStyle", "solid"},
                       {"strokeWidth", 2},
                       {"strokeStyle", "solid"},
                       {"roughness", 1},
                       {"opacity", 100},
                       {"groupIds", QJsonArray()},
                       {"seed", seed},
                       {"version", version},
                       {"versionNonce", versionNonce},
                       {"isDeleted", false}};
}

// A stored drawing of `elements`, as the compact JSON a canvas row holds.
inline QString drawingText(const QJsonArray& elements) {
    // QJsonObject sorts its keys, so the order written here is not the order in the text. No
    // elements gives {"appState":{},"elements":[],"files":{},"type":"excalidraw","version":2}.
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"type", "excalidraw"},
                                                       {"version", 2},
                                                       {"elements", elements},
                                                       {"appState", QJsonObject{}},
                                                       {"files", QJsonObject{}}})
                                 .toJson(QJsonDocument::Compact));
}

}  // namespace app::test
