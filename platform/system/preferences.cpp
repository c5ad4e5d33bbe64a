#include "platform/system/preferences.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QPromise>
#include <QScopeGuard>
#include <exception>
#include <memory>
#include <stdexcept>

#include "platform/async/await.h"
#include "platform/async/background.h"
#include "platform/channels/standard_method_codec.h"
#include "platform/system/channel_names.h"

namespace norv {
namespace {

struct Shared {
    Preferences* instance = nullptr;
    bool loaded = false;
    std::exception_ptr loadError;
};

Shared& shared() {
    static Shared state;
    return state;
}

// Values longer than this (in characters) are encoded on a worker; shorter ones take less time to encode at
// once than the hop to a worker and back.
constexpr qsizetype kLargeValue = 64 * 1024;

bool isLarge(const QVariantMap& arguments) {
    const QVariant value = arguments.value(QStringLiteral("value"));
    return value.typeId() == QMetaType::QString && value.toString().size() > kLargeValue;
}

bool isInteger(const QVariant& value) {
    return value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong;
}

}  // namespace

Preferences::Preferences(BinaryMessenger* messenger, QObject* parent)
    : QObject(parent), channel_(QString::fromLatin1(channel_names::kPreferences), messenger) {}

QCoro::Task<Preferences*> Preferences::instance() {
    Shared& state = shared();
    if (state.instance && state.loaded) co_return state.instance;
    if (state.instance) {
        Preferences* loading = state.instance;
        // A load whose instance is reset (and destroyed) first ends the wait too, rather than leaving the
        // caller suspended for good.
        auto arriving = signalOnce(loading, &Preferences::firstLoadFinished);
        co_await arriving;
        if (state.instance != loading || !state.loaded) {
            // A reset while the first load ran leaves no load error behind: rethrowing none would crash.
            if (!state.loadError)
                throw std::runtime_error("The preferences were reset while they were loading");
            std::rethrow_exception(state.loadError);
        }
        co_return loading;
    }
    auto* created = new Preferences();
    QPointer<Preferences> preferences(created);
    state.instance = created;
    state.loadError = nullptr;
    // A reset while the load runs leaves this instance behind: it neither becomes nor spoils the next one.
    auto abandoned = [&] { return !preferences || shared().instance != preferences; };
    try {
        auto load = created->reload();
        co_await load;
    } catch (...) {
        if (abandoned()) throw;
        state.loadError = std::current_exception();
        state.instance = nullptr;
        emit preferences->firstLoadFinished();
        preferences->deleteLater();
        throw;
    }
    if (abandoned()) throw std::runtime_error("The preferences were reset while they were loading");
    state.loaded = true;
    emit preferences->firstLoadFinished();
    co_return preferences.data();
}

void Preferences::resetForTests() {
    Shared& state = shared();
    if (state.instance) state.instance->deleteLater();
    state = Shared();
}

std::optional<QString> Preferences::getString(const QString& key) const {
    const QVariant value = values_.value(key);
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString();
}

std::optional<bool> Preferences::getBool(const QString& key) const {
    const QVariant value = values_.value(key);
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

std::optional<qint64> Preferences::getInt(const QString& key) const {
    const QVariant value = values_.value(key);
    if (!isInteger(value)) return std::nullopt;
    return value.toLongLong();
}

std::optional<double> Preferences::getDouble(const QString& key) const {
    const QVariant value = values_.value(key);
    if (value.typeId() != QMetaType::Double) return std::nullopt;
    return value.toDouble();
}

std::optional<QStringList> Preferences::getStringList(const QString& key) const {
    const QVariant value = values_.value(key);
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    QStringList list;
    for (const QVariant& item : value.toList()) {
        if (item.typeId() != QMetaType::QString) return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

QCoro::Task<bool> Preferences::setString(QString key, QString value) {
    return set(QStringLiteral("setString"), std::move(key), std::move(value));
}

QCoro::Task<bool> Preferences::setBool(QString key, bool value) {
    return set(QStringLiteral("setBool"), std::move(key), value);
}

QCoro::Task<bool> Preferences::setInt(QString key, qint64 value) {
    return set(QStringLiteral("setInt"), std::move(key), value);
}

QCoro::Task<bool> Preferences::setDouble(QString key, double value) {
    return set(QStringLiteral("setDouble"), std::move(key), value);
}

// Kept in memory as the host answers it (a list of strings), so getStringList reads both alike.
QCoro::Task<bool> Preferences::setStringList(QString key, QStringList value) {
    return set(QStringLiteral("setStringList"), std::move(key), QVariantList(value.begin(), value.end()));
}

QCoro::Task<bool> Preferences::remove(QString key) {
    values_.remove(key);
    return change(QStringLiteral("remove"), {{QStringLiteral("key"), key}});
}

QCoro::Task<bool> Preferences::clear() {
    values_.clear();
    return change(QStringLiteral("clear"), {});
}

QCoro::Task<void> Preferences::reload() {
    // The object may be deleted while the host answers (a reset in tests, an owner going away).
    const QPointer<Preferences> self(this);
    auto call = channel_.invokeMethod(QStringLiteral("getAll"));
    const QVariant all = co_await call;
    if (self) values_ = all.toMap();
}

QCoro::Task<bool> Preferences::set(QString method, QString key, QVariant value) {
    values_.insert(key, value);
    return change(std::move(method), {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
}

QCoro::Task<bool> Preferences::change(QString method, QVariantMap arguments) {
    // The next change is handed over after this one, however long each takes to encode.
    const QFuture<void> previous = lastSent_;
    const auto sent = std::make_shared<QPromise<void>>();
    sent->start();
    lastSent_ = sent->future();
    // Also when the change fails before it is handed over, so that later ones still go.
    auto handedOver = qScopeGuard([sent] { sent->finish(); });
    // The channel is copied: this object may go while the change is under way.
    const MethodChannel channel = channel_;
    QByteArray message;
    if (isLarge(arguments)) {
        auto encoding = runInBackground([method, arguments = std::move(arguments)] {
            return StandardMethodCodec::encodeMethodCall({method, arguments});
        });
        message = co_await encoding;
    } else {
        message = StandardMethodCodec::encodeMethodCall({method, arguments});
    }
    QFuture<void> waiting = previous;
    co_await waiting;
    auto call = channel.invokeEncoded(std::move(method), std::move(message));
    handedOver.dismiss();
    sent->finish();
    const QVariant saved = co_await call;
    co_return saved.toBool();
}

}  // namespace norv
