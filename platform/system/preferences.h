#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "platform/channels/method_channel.h"

namespace norv {

// The user's preferences, read once from the host and then answered from memory.
// Setters change the memory copy at once (readers see the new value before the host confirms) and
// complete when the host has saved it to disk. A large text (a note's copy may be megabytes) is encoded for
// the host away from the calling thread; changes reach the host in the order they were made. A failing host
// reaches the caller as PlatformException (or MissingPluginException); the memory copy keeps the new value
// then, and reload() resynchronises.
class Preferences : public QObject {
    Q_OBJECT
public:
    // Empty until reload() has completed.
    explicit Preferences(BinaryMessenger* messenger = &defaultMessenger(), QObject* parent = nullptr);

    // The process-wide preferences on the default messenger, loaded on first use. Concurrent first calls
    // share one load; a failed load is thrown to every waiter and retried by the next call.
    static QCoro::Task<Preferences*> instance();
    // Forgets the process-wide preferences so that the next instance() loads afresh.
    static void resetForTests();

    // Empty when the key is missing or holds another type.
    std::optional<QString> getString(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getDouble(const QString& key) const;
    std::optional<QStringList> getStringList(const QString& key) const;

    bool containsKey(const QString& key) const { return values_.contains(key); }
    QStringList getKeys() const { return values_.keys(); }

    QCoro::Task<bool> setString(QString key, QString value);
    QCoro::Task<bool> setBool(QString key, bool value);
    QCoro::Task<bool> setInt(QString key, qint64 value);
    QCoro::Task<bool> setDouble(QString key, double value);
    QCoro::Task<bool> setStringList(QString key, QStringList value);
    QCoro::Task<bool> remove(QString key);
    QCoro::Task<bool> clear();

    // Replaces the memory copy with what the host holds.
    QCoro::Task<void> reload();

Q_SIGNALS:
    // The process-wide instance finished its first load, successfully or not.
    void firstLoadFinished();

private:
    QCoro::Task<bool> set(QString method, QString key, QVariant value);
    QCoro::Task<bool> change(QString method, QVariantMap arguments);

    MethodChannel channel_;
    QVariantMap values_;
    // Done once the last change made so far has been handed to the host.
    QFuture<void> lastSent_;
};

}  // namespace norv
