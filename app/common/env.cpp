/*
 * Parses KEY=VALUE text into one process-wide map and answers lookups from it. The lookups take no
 * lock, so loadEnv() must not overlap a read on another thread.
 */
#include "app/common/env.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace app {

namespace {

QMap<QString, QString>& envMap() {
    static QMap<QString, QString> map;
    return map;
}

QString unquote(QString value) {
    // A lone quote is both first and last character; the size check keeps it from counting as a
    // pair.
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) return value.mid(1, value.size() - 2);
    }
    return value;
}

}  // namespace

QString defaultEnvPath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(".env"));
}

QMap<QString, QString> parseEnv(const QString& text) {
    QMap<QString, QString> result;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(QLatin1String("export "))) line = line.mid(7).trimmed();
        const qsizetype equals = line.indexOf(u'=');
        // Skips a line without '=' (-1) and one that starts with it (0), as neither has a key.
        if (equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        if (key.isEmpty()) continue;
        // Only the first '=' splits, so A=b=c gives "b=c", and a repeated key keeps its last
        // value. Trimming comes before unquoting, so spaces inside the quotes survive.
        result.insert(key, unquote(line.mid(equals + 1).trimmed()));
    }
    return result;
}

QCoro::Task<void> loadEnv(QString path) {
    QFile file(path);
    // Opening comes before the map is touched, so a failure here leaves the earlier values in
    // place.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw EnvError(QStringLiteral("Cannot read the environment file %1: %2")
                           .arg(path, file.errorString())
                           .toStdString());
    }
    // A few lines of text: read in place, the asset lies beside the program.
    envMap() = parseEnv(QString::fromUtf8(file.readAll()));
    co_return;
}

const QMap<QString, QString>& env() {
    return envMap();
}

std::optional<QString> envValue(const QString& key) {
    const auto it = envMap().constFind(key);
    if (it == envMap().constEnd()) return std::nullopt;
    return *it;
}

QString configuredValue(const char* key, const QString& fallback) {
    const QString value = envValue(QString::fromLatin1(key)).value_or(QString()).trimmed();
    return value.isEmpty() ? fallback : value;
}

}  // namespace app
