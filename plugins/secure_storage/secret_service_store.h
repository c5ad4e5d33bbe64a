#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <optional>

#include "plugins/secure_storage/secret_service_types.h"
#include "plugins/secure_storage/secret_store.h"

namespace norv {

// Secrets in the desktop keyring, spoken to directly over D-Bus (the freedesktop Secret Service,
// org.freedesktop.secrets). Each item carries the attributes {xdg:schema, service, key} and is found by them.
// An item that an earlier build kept under its own attributes is read once, when its key is first read, and
// moved to this build's item; deleting a key deletes such an item too.
//
// Nothing of the keyring is kept between operations: each one opens a Secret Service session of its own and
// closes it when done, so a keyring daemon that was restarted or replaced since the last operation is simply
// the one the next operation talks to. A locked collection or item is unlocked through the keyring's own
// prompt. Failures are said in words that name the keyring and the key ("the desktop keyring could not
// store access_token: ...").
class SecretServiceStore : public QObject, public SecretStore {
    Q_OBJECT
public:
    static constexpr char kSchema[] = "org.norvendale.Secret";
    // How long one call of the keyring may take, and how long the user has to answer its prompt.
    static constexpr std::chrono::milliseconds kCallTimeout{10000};
    static constexpr std::chrono::milliseconds kPromptTimeout{std::chrono::minutes(2)};

    SecretServiceStore(QString service, QDBusConnection connection, QObject* parent = nullptr);

    void read(const QString& key, ReadDone done) override;
    void write(const QString& key, const QString& value, Done done) override;
    void remove(const QString& key, Done done) override;

private:
    struct Found {
        QList<QDBusObjectPath> unlocked;
        QList<QDBusObjectPath> locked;
    };

    QCoro::Task<void> readSecret(QString key, ReadDone done);
    QCoro::Task<void> writeSecret(QString key, QString value, Done done);
    QCoro::Task<void> removeSecret(QString key, Done done);
    // Keeps `value` as the item of `key`, replacing the one there; throws the keyring's failure in words.
    QCoro::Task<void> store(QString key, QString value);
    // Reads the first of the items an earlier build kept under `key`, stores its value as this build's item
    // and deletes them. A value read is answered even when the move fails (said on the console).
    QCoro::Task<QString> moveEarlierItems(QString key, Found earlier);
    QCoro::Task<QByteArray> secretOf(QDBusObjectPath item);
    QCoro::Task<void> deleteItems(Found found);

    // The method's reply; throws the keyring's failure in words.
    QCoro::Task<QDBusMessage> call(QString path, QString interface, QString method,
                                   QVariantList arguments = {});
    QCoro::Task<QDBusVariant> property(QString path, QString interface, QString name);
    QCoro::Task<QDBusObjectPath> openSession();
    void closeSession(const QDBusObjectPath& session);
    QCoro::Task<Found> search(secret_service::Attributes attributes);
    // Unlocks `paths`, through the keyring's prompt when it asks for one.
    QCoro::Task<void> unlock(QList<QDBusObjectPath> paths);
    // Shows the keyring's prompt at `prompt` and waits for the user's answer; throws when it was dismissed,
    // and closes it (and throws) when nobody answered in kPromptTimeout.
    QCoro::Task<void> prompt(QDBusObjectPath prompt);
    // The same for the prompt that argument `argument` of `reply` names, when it names one.
    QCoro::Task<void> promptIfNamed(QDBusMessage reply, int argument);
    // The default collection, or the login collection where no default is set.
    QCoro::Task<QDBusObjectPath> collection();

    secret_service::Attributes attributes(const QString& key) const;
    // The attributes under which builds before this one kept `key`, through the keyring library they used:
    // {user: key, server: service} (beside its schema name and a "type" of "plaintext" or "base64").
    secret_service::Attributes earlierAttributes(const QString& key) const;

    QString service_;
    QDBusConnection connection_;
};

// Waits for the Completed signal of one prompt of the keyring (D-Bus signals reach slots only).
class SecretPromptWatcher : public QObject {
    Q_OBJECT
public:
    SecretPromptWatcher(QDBusConnection connection, QString path, QObject* parent = nullptr);
    ~SecretPromptWatcher() override;

    // Whether the user dismissed the prompt; none until it was answered.
    std::optional<bool> dismissed() const { return dismissed_; }
    // Whether it counts as dismissed because nobody answered in time.
    bool expired() const { return expired_; }
    // Counts the prompt as dismissed when nobody answered in time.
    void expire();

signals:
    void completed(bool dismissed);

private Q_SLOTS:
    void onCompleted(bool dismissed, const QDBusVariant& result);

private:
    QDBusConnection connection_;
    QString path_;
    std::optional<bool> dismissed_;
    bool expired_ = false;
};

}  // namespace norv
