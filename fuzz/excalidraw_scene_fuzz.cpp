// Scene text comes from the drawing page and from stored rows that any client may have written. The
// first byte picks whether the text is read as the page query's quoted answer. Reading it either gives a
// scene or a SceneFormatError; what the loader makes of a scene keeps its rules for any scene.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>

#include "app/features/canvas/views/excalidraw_scene.h"
#include "fuzz/fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1 << 20) return 0;
    const bool quoted = data[0] & 1;
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (quoted) text = app::unwrapQuotedSceneText(text);
    QJsonObject scene;
    try {
        scene = app::parseSceneText(text);
    } catch (const app::SceneFormatError&) {
        return 0;
    }

    const QJsonObject settings = app::loadSettings(scene.value(QStringLiteral("appState")));
    NORV_FUZZ_CHECK(!settings.contains(QStringLiteral("collaborators")));
    NORV_FUZZ_CHECK(settings.contains(QStringLiteral("viewBackgroundColor")));

    QStringList log;
    const QJsonObject files = app::normalisedFiles(scene.value(QStringLiteral("files")), 1, &log);
    NORV_FUZZ_CHECK(log.size() == scene.value(QStringLiteral("files")).toObject().size());
    for (auto entry = files.begin(); entry != files.end(); ++entry) {
        const QJsonObject file = entry.value().toObject();
        NORV_FUZZ_CHECK(file.value(QStringLiteral("id")).toString() == entry.key());
        NORV_FUZZ_CHECK(file.value(QStringLiteral("mimeType")).isString());
        const QString url = file.value(QStringLiteral("dataURL")).toString();
        NORV_FUZZ_CHECK(url.startsWith(QLatin1String("data:")) && url.contains(QLatin1String("base64,")));
        NORV_FUZZ_CHECK(file.contains(QStringLiteral("created")));
    }
    app::describeScene(scene);

    const QJsonObject built =
        app::buildSceneJson(scene.value(QStringLiteral("elements")), scene.value(QStringLiteral("appState")),
                            scene.value(QStringLiteral("files")));
    NORV_FUZZ_CHECK(built.value(QStringLiteral("elements")).isArray());
    NORV_FUZZ_CHECK(built.value(QStringLiteral("appState")).isObject());
    NORV_FUZZ_CHECK(built.value(QStringLiteral("files")).isObject());

    // What a script is given reads back as the same value.
    const QString literal = app::jsonLiteral(scene);
    const QJsonDocument back = QJsonDocument::fromJson((u'[' + literal + u']').toUtf8());
    NORV_FUZZ_CHECK(back.isArray() && back.array().first().toObject() == scene);
    return 0;
}
