/*
 * Checks scene text and converts it into the JSON objects that the load script is given, and
 * builds the scene object from what the page reports. On loading, text is measured and parsed
 * first; the resulting object is then described for the log, its appState merged into editor
 * settings and its files filtered. Only the size and parsing steps throw SceneFormatError; the
 * later steps put defaults in place of unusable parts or drop them. The functions hold no state
 * between calls.
 */
#include "app/features/canvas/views/excalidraw_scene.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace app {

namespace {

// buildSceneJson writes these keys and describeScene reads them back. The page bridge spells the
// same keys out as literals, so a changed key has to change there too.
const QString kElements = QStringLiteral("elements");
const QString kAppState = QStringLiteral("appState");
const QString kSceneFiles = QStringLiteral("files");
const QString kBackground = QStringLiteral("viewBackgroundColor");

QJsonObject defaultAppState() {
    return QJsonObject{{kBackground, QStringLiteral("#ffffff")}};
}

// Looks only at the form: the prefix has to be "data:" and "base64," may follow anywhere. The
// payload is not decoded.
bool isBase64DataUrl(const QString& url) {
    return url.startsWith(QLatin1String("data:")) && url.contains(QLatin1String("base64,"));
}

}  // namespace

QJsonObject parseSceneText(const QByteArray& utf8) {
    // The size is tested before parsing, so an oversized text costs no JSON tree. This overload
    // can be called directly with bytes, so it does not rely on the check made for QString.
    if (utf8.size() > kMaxSceneTextLength)
        throw SceneFormatError(sceneTooLargeReason(utf8.size()).toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(utf8, &error);
    if (error.error != QJsonParseError::NoError) {
        throw SceneFormatError(QStringLiteral("그림 데이터가 올바른 JSON이 아닙니다: %1 (위치 %2)")
                                   .arg(error.errorString())
                                   .arg(error.offset)
                                   .toStdString());
    }
    // An array such as [1,2] is valid JSON and passes the parse check, but has no keys to read a
    // scene from.
    if (!document.isObject()) {
        throw SceneFormatError(QStringLiteral("그림 데이터가 JSON 객체가 아닙니다").toStdString());
    }
    return document.object();
}

QJsonObject parseSceneText(const QString& text) {
    // Measured before encoding, so that a huge text is not copied once more.
    checkSceneTextSize(text);
    return parseSceneText(text.toUtf8());
}

qsizetype utf8Length(QStringView text) {
    qsizetype bytes = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        // A surrogate pair is one character of 4 bytes, 2 for each half.
        bytes += unit < 0x80 ? 1 : unit < 0x800 ? 2 : QChar::isSurrogate(unit) ? 2 : 3;
    }
    return bytes;
}

QString sceneTooLargeReason(qsizetype bytes) {
    const auto megabytes = [](qsizetype n) { return QString::number(double(n) / (1024 * 1024), 'f', 1); };
    return QStringLiteral("그림 데이터가 너무 큽니다 (%1 MB, 한도 %2 MB)")
        .arg(megabytes(bytes), megabytes(kMaxSceneTextLength));
}

void checkSceneTextSize(QStringView text) {
    // Every UTF-16 unit is at least one byte: a text of few units needs no counting.
    if (text.size() * 3 <= kMaxSceneTextLength) return;
    const qsizetype bytes = utf8Length(text);
    if (bytes > kMaxSceneTextLength) throw SceneFormatError(sceneTooLargeReason(bytes).toStdString());
}

QString unwrapQuotedSceneText(const QString& text) {
    // The length test keeps a lone quote, which both starts and ends with one, from being taken
    // for a quoted text.
    if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"')) return text;
    // Read as the JSON string it is, so that escaped backslashes and quotes inside the scene's own texts
    // come back as they were.
    const QJsonDocument literal = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + QByteArray("]"));
    // Text like "a","b" also starts and ends with a quote but parses to two strings, so exactly
    // one is required.
    if (literal.isArray() && literal.array().size() == 1 && literal.array().first().isString()) {
        return literal.array().first().toString();
    }
    // Only \" is undone here; other escapes stay as they are written.
    QString inner = text.mid(1, text.size() - 2);
    inner.replace(QLatin1String("\\\""), QLatin1String("\""));
    return inner;
}

// Each part is judged by its kind, so null or a wrong type gets the default just as a missing part
// does. A change carrying only elements yields a white background and no files.
QJsonObject buildSceneJson(const QJsonValue& elements, const QJsonValue& appState, const QJsonValue& files) {
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("excalidraw")},
        {QStringLiteral("version"), 2},
        {QStringLiteral("source"), QStringLiteral("https://excalidraw.com")},
        {kElements, elements.isArray() ? elements : QJsonValue(QJsonArray())},
        {kAppState, appState.isObject() ? appState : QJsonValue(defaultAppState())},
        {kSceneFiles, files.isObject() ? files : QJsonValue(QJsonObject())},
    };
}

QJsonObject loadSettings(const QJsonValue& storedAppState) {
    QJsonObject settings{
        {kBackground, QStringLiteral("#ffffff")},
        {QStringLiteral("gridSize"), QJsonValue::Null},
        {QStringLiteral("currentItemStrokeColor"), QStringLiteral("#1e1e1e")},
        {QStringLiteral("currentItemBackgroundColor"), QStringLiteral("transparent")},
        {QStringLiteral("currentItemFillStyle"), QStringLiteral("solid")},
        {QStringLiteral("currentItemStrokeWidth"), 2},
        {QStringLiteral("currentItemRoughness"), 1},
        {QStringLiteral("currentItemOpacity"), 100},
        {QStringLiteral("theme"), QStringLiteral("light")},
    };
    // Anything but an object converts to an empty one, which leaves the defaults untouched.
    const QJsonObject stored = storedAppState.toObject();
    for (auto entry = stored.begin(); entry != stored.end(); ++entry)
        settings.insert(entry.key(), entry.value());
    // Removed after the merge, since the stored entries are what could bring it in.
    settings.remove(QStringLiteral("collaborators"));
    return settings;
}

QJsonObject normalisedFiles(const QJsonValue& storedFiles, qint64 nowMs, QStringList* log) {
    QJsonObject kept;
    const QJsonObject files = storedFiles.toObject();
    // The log is optional, so a null pointer just discards the lines.
    const auto note = [log](const QString& line) {
        if (log) log->append(line);
    };
    for (auto entry = files.begin(); entry != files.end(); ++entry) {
        const QString key = entry.key();
        // One bad entry is skipped without failing the rest of the drawing.
        if (!entry.value().isObject()) {
            note(QStringLiteral("파일 ") + key + QStringLiteral(": 올바르지 않은 객체 형식으로 제외됨"));
            continue;
        }
        QJsonObject file = entry.value().toObject();
        const QJsonValue dataUrl = file.value(QStringLiteral("dataURL"));
        const QJsonValue mimeType = file.value(QStringLiteral("mimeType"));
        if (dataUrl.isUndefined() || dataUrl.isNull() || mimeType.isUndefined() || mimeType.isNull()) {
            note(QStringLiteral("파일 ") + key +
                 QStringLiteral(": 필수 필드(dataURL, mimeType) 누락으로 제외됨"));
            continue;
        }
        if (!dataUrl.isString() || !mimeType.isString() || !isBase64DataUrl(dataUrl.toString())) {
            note(QStringLiteral("파일 ") + key +
                 QStringLiteral(": 유효하지 않은 dataURL 또는 mimeType 제외됨"));
            continue;
        }
        // The map key wins over any id stored inside the entry.
        file.insert(QStringLiteral("id"), key);
        if (!file.contains(QStringLiteral("created"))) file.insert(QStringLiteral("created"), double(nowMs));
        kept.insert(key, file);
        note(QStringLiteral("파일 ") + key + QStringLiteral(" 정규화 완료"));
    }
    return kept;
}

QStringList describeScene(const QJsonObject& scene) {
    QStringList lines;
    const QJsonValue elements = scene.value(kElements);
    lines.append(QStringLiteral("요소 개수: ") + (elements.isArray()
                                                      ? QString::number(elements.toArray().size())
                                                      : QStringLiteral("List가 아님")));
    const QJsonObject files = scene.value(kSceneFiles).toObject();
    lines.append(QStringLiteral("파일 개수: ") + QString::number(files.size()));
    for (auto entry = files.begin(); entry != files.end(); ++entry) {
        const QJsonObject file = entry.value().toObject();
        // A dataURL that is not a string reads as empty with length 0; hasUrl tells that apart
        // from a string that really is empty.
        const QString url = file.value(QStringLiteral("dataURL")).toString();
        const bool hasUrl = file.value(QStringLiteral("dataURL")).isString();
        lines.append(
            QStringLiteral("파일 %1: mimeType=%2, dataURL 있음=%3, 길이=%4, 이미지 dataURL=%5")
                .arg(entry.key(), file.value(QStringLiteral("mimeType")).toString(),
                     hasUrl ? QStringLiteral("true") : QStringLiteral("false"))
                .arg(url.size())
                .arg(url.startsWith(QLatin1String("data:image/")) && url.contains(QLatin1String("base64,"))
                         ? QStringLiteral("true")
                         : QStringLiteral("false")));
    }
    return lines;
}

QString jsonLiteral(const QJsonValue& value) {
    // Wrapped in an array, so that every kind of value encodes; the brackets are dropped again.
    const QByteArray encoded = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the string hi the array encodes as ["hi"], and cutting one byte at each end leaves "hi".
    // This relies on the compact form, which puts no whitespace next to the brackets.
    QString literal = QString::fromUtf8(encoded.mid(1, encoded.size() - 2));
    // JSON allows these two in strings, a script before ES2019 does not.
    literal.replace(QChar(0x2028), QLatin1String("\\u2028"));
    literal.replace(QChar(0x2029), QLatin1String("\\u2029"));
    return literal;
}

}  // namespace app
