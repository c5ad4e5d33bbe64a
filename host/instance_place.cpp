/*
 * Chooses the folder and the identity for the program's single-instance lock by reading the
 * backend settings straight from the environment file. Embedded backends share a fixed identity,
 * since their folder already tells them apart.
 */
#include "host/instance_place.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "app/common/env.h"
#include "platform/backend/backend_factory.h"

namespace norv::host {

std::optional<InstancePlace> instancePlace(const QString& envPath) {
    QFile file(envPath);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // Read here, before the application loads it, so that a later start ends before it opens anything.
    const QMap<QString, QString> env = app::parseEnv(QString::fromUtf8(file.readAll()));
    const QString url = env.value(QString::fromLatin1(app::env_keys::kSupabaseUrl)).trimmed();
    if (!env.contains(QString::fromLatin1(app::env_keys::kSupabaseUrl)) ||
        !env.contains(QString::fromLatin1(app::env_keys::kSupabaseAnonKey)))
        return std::nullopt;
    if (const std::optional<QString> folder = backend::embeddedDataFolder(url)) {
        // A relative folder would mean another place for each working directory, so two starts
        // could miss each other's lock; it gets no place at all.
        if (!QDir::isAbsolutePath(*folder)) return std::nullopt;
        return InstancePlace{*folder, QStringLiteral("embedded")};
    }
    if (url.startsWith(QLatin1String("http://")) || url.startsWith(QLatin1String("https://")))
        return InstancePlace{QStandardPaths::writableLocation(QStandardPaths::AppDataLocation), url};
    return std::nullopt;
}

}  // namespace norv::host
