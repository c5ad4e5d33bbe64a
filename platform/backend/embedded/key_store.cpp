/*
 * Takes each key from the process environment first and goes to the JSON keys file only for the
 * names still lacking, on a background thread. Trouble with the file costs its keys but never
 * fails the lookup.
 */
#include "platform/backend/embedded/key_store.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtGlobal>

#include "platform/async/background.h"

namespace norv::backend {

namespace {

QJsonObject readKeysFile(const QString& path) {
    QFile file(path);
    // An absent file is an ordinary state and gets no warning.
    if (!file.exists()) return {};
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Cannot read the keys file %s", qPrintable(path));
        return {};
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Only the position: the text around it may be a key.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        qWarning("The keys file %s is not a JSON object (offset %d); its keys are ignored", qPrintable(path),
                 error.offset);
        return {};
    }
    return document.object();
}

}  // namespace

KeyStore::KeyStore(QString keysFile) : keysFile_(std::move(keysFile)) {}

QCoro::Task<QHash<QString, QString>> KeyStore::lookup(QStringList names) const {
    // Copied so that the background lambda holds no `this`.
    const QString path = keysFile_;
    QHash<QString, QString> found;
    QStringList missing;
    for (const QString& name : names) {
        // An unset variable and an empty one both read as empty here, so both fall through to the
        // file.
        const QString value = qEnvironmentVariable(name.toLocal8Bit().constData());
        if (value.isEmpty())
            missing.append(name);
        else
            found.insert(name, value);
    }
    if (missing.isEmpty()) co_return found;

    auto reading = runInBackground([path] { return readKeysFile(path); });
    const QJsonObject file = co_await reading;
    for (const QString& name : missing) {
        // toString() gives an empty string for anything but a JSON string, so a number under a
        // name counts as missing.
        const QString value = file.value(name).toString();
        if (!value.isEmpty()) found.insert(name, value);
    }
    co_return found;
}

}  // namespace norv::backend
