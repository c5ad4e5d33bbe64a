#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <stdexcept>

namespace app {

// Scene JSON from the page or from a stored row that cannot be used: not JSON, not an object, too large.
class SceneFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest scene text (UTF-8 bytes) the page is given. The page keeps its drawing in local storage,
// which holds 5 MiB of UTF-16 units per origin (5,242,870 for the value under our key, measured); UTF-8
// bytes are never fewer than UTF-16 units, and the 1 MiB left covers what the page adds when it restores
// and stores the drawing.
inline constexpr qsizetype kMaxSceneTextLength = 4 * 1024 * 1024;

// The reason given for a scene of `bytes` (UTF-8) over the limit: its size and the limit.
QString sceneTooLargeReason(qsizetype bytes);
// The length of `text` in UTF-8, counted without encoding it.
qsizetype utf8Length(QStringView text);
// Throws SceneFormatError (with the size and the limit) when `text` is over the limit in UTF-8.
void checkSceneTextSize(QStringView text);

// Decodes scene text (from the page or a stored row) into an object; throws SceneFormatError with a
// readable reason for anything else.
QJsonObject parseSceneText(const QString& text);
QJsonObject parseSceneText(const QByteArray& utf8);

// What the page query answers may be JSON text quoted once more: "\"{\\\"elements\\\":...}\"". Such text is
// read as the JSON string it is; when it is not a valid one, the outer quotes are dropped and every \"
// becomes ". Other text is kept.
QString unwrapQuotedSceneText(const QString& text);

// The scene the view stores: type, version, source, then elements, appState and files, with their
// defaults when the page gave none.
QJsonObject buildSceneJson(const QJsonValue& elements, const QJsonValue& appState, const QJsonValue& files);

// The editor settings a stored drawing is loaded with: our defaults, the stored entries laid over them,
// and never the collaborators of another session.
QJsonObject loadSettings(const QJsonValue& storedAppState);

// Files of a stored drawing that the page can load, each with "id" set to its key and "created" kept or
// set to `nowMs`. `log` receives one line per entry, kept or dropped.
QJsonObject normalisedFiles(const QJsonValue& storedFiles, qint64 nowMs, QStringList* log = nullptr);

// Lines that describe a stored drawing before it is loaded (counts, file kinds); they change nothing.
QStringList describeScene(const QJsonObject& scene);

// A JSON value as a literal for a script.
QString jsonLiteral(const QJsonValue& value);

}  // namespace app
