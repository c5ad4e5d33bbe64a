// Reads the input as the scene JSON of a drawing linked from a note and summarises it as the note chat
// panel does. The summary is never empty, and the labels of the faster nearest-text search are those of
// the plain comparison of every shape with every text.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstddef>
#include <cstdint>

#include "app/features/notes/views/note_chat/note_chat_context.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace app::note_chat;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument json = QJsonDocument::fromJson(bytes);
    const std::optional<QJsonObject> scene = json.isObject() ? std::optional(json.object()) : std::nullopt;
    NORV_FUZZ_CHECK(!summarizeScene(scene).isEmpty());
    if (!scene) return 0;

    QList<QJsonObject> shapes, texts;
    for (const QJsonValue& item : scene->value(QStringLiteral("elements")).toArray()) {
        const QJsonObject element = item.toObject();
        const QString type = element.value(QStringLiteral("type")).toString();
        if (type == QLatin1String("text")) texts.append(element);
        if (type == QLatin1String("rectangle") || type == QLatin1String("ellipse") ||
            type == QLatin1String("diamond"))
            shapes.append(element);
    }
    QStringList fast, plain;
    bool fastFailed = false, plainFailed = false;
    try {
        fast = shapeLabels(shapes, texts);
    } catch (const SceneError&) {
        fastFailed = true;
    }
    try {
        plain = shapeLabelsByPairs(shapes, texts);
    } catch (const SceneError&) {
        plainFailed = true;
    }
    NORV_FUZZ_CHECK(fastFailed == plainFailed);
    NORV_FUZZ_CHECK(fastFailed || fast == plain);
    return 0;
}
