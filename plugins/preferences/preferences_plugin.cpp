/*
 * Serves typed key-value settings over a message channel from entries_, a JSON object in memory
 * that is loaded once at construction. Each message is posted through calls_ and reaches handle(),
 * where reads are answered from memory and changes go into entries_ first, then as a whole
 * document to writer_. A change is answered only when its save has finished. Everything in
 * entries_ has either passed decode() at load or come from encode(), and all() relies on that.
 */
#include "plugins/preferences/preferences_plugin.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

#include "platform/channels/plugin_registrar.h"
#include "platform/system/channel_names.h"
#include "platform/system/error_codes.h"
#include "platform/system/owner_only.h"

namespace norv {
namespace {

constexpr auto kKey = QLatin1StringView("key");
constexpr auto kValue = QLatin1StringView("value");

struct Setter {
    QLatin1StringView method;
    preferences_entry::Type type;
};
// The setter methods differ only in the type they demand, so set() serves them all.
constexpr Setter kSetters[] = {
    {QLatin1StringView("setBool"), preferences_entry::Type::Bool},
    {QLatin1StringView("setInt"), preferences_entry::Type::Int},
    {QLatin1StringView("setDouble"), preferences_entry::Type::Double},
    {QLatin1StringView("setString"), preferences_entry::Type::String},
    {QLatin1StringView("setStringList"), preferences_entry::Type::StringList},
};

// Reads the file, or explains why it cannot be used. A missing file is simply empty.
std::optional<QJsonObject> readEntries(const QString& path, QString* problem) {
    QFile file(path);
    if (!file.exists()) return QJsonObject();
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = file.errorString();
        return std::nullopt;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        *problem = error.errorString();
        return std::nullopt;
    }
    if (!document.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return std::nullopt;
    }
    const QJsonObject entries = document.object();
    // A single malformed entry rejects the whole file, so entries_ does not take in a value that
    // all() could not decode.
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (!preferences_entry::decode(it.value())) {
            *problem = QStringLiteral("malformed entry \"%1\"").arg(it.key());
            return std::nullopt;
        }
    }
    return entries;
}

// Keeps an unusable file for inspection instead of overwriting it with the next save.
void setAside(const QString& path) {
    const QString aside = path + QStringLiteral(".corrupt");
    // QFile::rename() does not overwrite, so whatever holds the .corrupt name has to go first.
    // Only the latest unusable file is kept this way.
    if (QFileInfo(aside).isDir())
        QDir(aside).removeRecursively();
    else
        QFile::remove(aside);
    QFile::rename(path, aside);
}

}  // namespace

void PreferencesPlugin::registerWith(PluginRegistrar* registrar) {
    registerWith(registrar, defaultFilePath());
}

void PreferencesPlugin::registerWith(PluginRegistrar* registrar, const QString& filePath) {
    registrar->addPlugin(std::make_unique<PreferencesPlugin>(registrar->messenger(), filePath));
}

QString PreferencesPlugin::defaultFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
           QStringLiteral("/preferences.json");
}

PreferencesPlugin::PreferencesPlugin(BinaryMessenger* messenger, const QString& filePath, QObject* parent)
    : QObject(parent),
      messenger_(messenger),
      writer_(filePath),
      calls_(QStringLiteral("preferences"), std::make_unique<QObject>()) {
    // Loading comes before the handler is set, so no call can see an empty entries_ in place of
    // the stored one.
    load();
    const QString channel = QString::fromLatin1(channel_names::kPreferences);
    messenger_->setMessageHandler(channel, [this, channel](const QByteArray& message, BinaryReply reply) {
        // The job captures message and reply by value, so it does not depend on the handler's
        // arguments outliving this call.
        calls_.post([this, channel, message, reply](QObject&) {
            MethodChannel::answerMessage(
                [this](const MethodCall& call, MethodResult result) { handle(call, std::move(result)); },
                channel, message, reply);
        });
    });
}

PreferencesPlugin::~PreferencesPlugin() {
    // The handler captures this, so it is replaced with an empty one before the members are
    // destroyed.
    messenger_->setMessageHandler(QString::fromLatin1(channel_names::kPreferences), {});
}

void PreferencesPlugin::load() {
    // Earlier versions saved it readable by everyone.
    owner_only::tighten(writer_.path());
    QString problem;
    if (std::optional<QJsonObject> entries = readEntries(writer_.path(), &problem)) {
        entries_ = std::move(*entries);
        return;
    }
    // Reached for a file that cannot be opened as well as for bad content; entries_ stays empty,
    // as constructed.
    setAside(writer_.path());
    qWarning().noquote() << "Preferences file" << writer_.path() << "is unusable (" << problem
                         << "); kept as .corrupt, starting empty";
}

void PreferencesPlugin::handle(const MethodCall& call, MethodResult result) {
    const QVariantMap arguments = call.arguments.toMap();
    if (call.method == QLatin1StringView("getAll")) {
        result.success(all());
        return;
    }
    for (const Setter& setter : kSetters) {
        if (call.method == setter.method) {
            set(setter.type, arguments, std::move(result));
            return;
        }
    }
    if (call.method == QLatin1StringView("remove")) {
        const QVariant key = arguments.value(kKey);
        if (key.typeId() != QMetaType::QString) {
            result.error(QString::fromLatin1(error_codes::kInvalidArgument),
                         QStringLiteral("remove needs a key"));
            return;
        }
        // Removing a key that is not there still saves and is answered like any other removal.
        entries_.remove(key.toString());
        saveThenReply(std::move(result));
        return;
    }
    if (call.method == QLatin1StringView("clear")) {
        entries_ = {};
        saveThenReply(std::move(result));
        return;
    }
    result.notImplemented();
}

void PreferencesPlugin::set(preferences_entry::Type type, const QVariantMap& arguments, MethodResult result) {
    const QVariant key = arguments.value(kKey);
    // A missing value arrives as an invalid QVariant, which encode() refuses for every type, so
    // null cannot be stored. Both checks come before the insert: a refused call leaves entries_
    // untouched.
    const std::optional<QJsonValue> entry = preferences_entry::encode(type, arguments.value(kValue));
    if (key.typeId() != QMetaType::QString || !entry) {
        result.error(QString::fromLatin1(error_codes::kInvalidArgument),
                     QStringLiteral("expected a string key and a value of the method's type"));
        return;
    }
    entries_.insert(key.toString(), *entry);
    saveThenReply(std::move(result));
}

void PreferencesPlugin::saveThenReply(MethodResult result) {
    // The writer keeps its own copy of entries_, so later changes do not alter it. If another
    // change arrives before the save starts, the newer document is written instead and this reply
    // reports that save. On failure the change stays in entries_: getAll still answers it, and the
    // next save includes it again.
    writer_.write(entries_, [result](const QString& error) mutable {
        if (error.isEmpty())
            result.success(true);
        else
            result.error(QString::fromLatin1(error_codes::kWriteFailed), error);
    });
}

QVariantMap PreferencesPlugin::all() const {
    QVariantMap values;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        // Entries are validated when loaded and when set, so decoding cannot fail here.
        values.insert(it.key(), *preferences_entry::decode(it.value()));
    }
    return values;
}

}  // namespace norv
