// The variables reply is printed by the session, which the user's code shares: any text can stand in its
// place. The reader must accept exactly the JSON objects, and give each of their names once.
#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "platform/python/variables_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    QString error;
    const auto variables = norv::python::readVariablesReply(text, &error);
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (bool(variables) != document.isObject()) __builtin_trap();
    if (!variables) return 0;
    // The object's keys as it walks them (its lookup by key can miss a key it holds).
    const QJsonObject object = document.object();
    QSet<QString> keys;
    for (auto it = object.begin(); it != object.end(); ++it) keys.insert(it.key());
    QSet<QString> names;
    for (const auto& variable : *variables) {
        if (names.contains(variable.name) || !keys.contains(variable.name)) __builtin_trap();
        names.insert(variable.name);
    }
    if (names != keys) __builtin_trap();
    return 0;
}
