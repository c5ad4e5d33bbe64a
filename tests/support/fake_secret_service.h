#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
// Module-qualified: the support library is built without QtDBus's own include folder.
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>

namespace norv::test {

// A desktop keyring (the freedesktop Secret Service, org.freedesktop.secrets) on a test bus: plain sessions,
// one collection "login" (also the default alias) or none at all, items found by their attributes. Another
// instance on another connection of the same bus plays a keyring daemon that was replaced: it knows none of
// the first one's sessions.
class FakeSecretService : public QDBusVirtualObject {
public:
    struct Item {
        QString path;
        QString label;
        QMap<QString, QString> attributes;
        QByteArray value;
        QString contentType;
    };

    // Takes the service name on `connection`; check registered(). Without a collection every store is
    // refused, as by a keyring that has neither a default nor a login collection.
    explicit FakeSecretService(QDBusConnection connection, bool withCollection = true,
                               QList<Item> items = {});
    ~FakeSecretService() override;

    bool registered() const { return registered_; }
    // A locked collection is unlocked through a prompt, which the user answers at once: dismissing it or
    // not.
    void setLocked(bool locked, bool userDismisses = false) {
        locked_ = locked;
        userDismisses_ = userDismisses;
    }
    bool locked() const { return locked_; }
    // The user leaves the prompt unanswered: it stays on screen until it is dismissed over the bus.
    void setUserAway(bool away) { userAway_ = away; }
    int promptsShown() const { return promptsShown_; }
    // Prompts closed by their Dismiss method.
    int promptsDismissed() const { return promptsDismissed_; }
    // While `name` is not empty, every store is refused with that D-Bus error.
    void refuseStores(QString name, QString message = {}) {
        storeRefusal_ = std::move(name);
        storeRefusalMessage_ = std::move(message);
    }
    const QList<Item>& items() const { return items_; }
    int sessionsOpened() const { return sessionsOpened_; }
    // Sessions opened and not closed yet.
    int sessionsOpen() const { return static_cast<int>(sessions_.size()); }

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    bool handleService(const QDBusMessage& message, const QDBusConnection& connection);
    bool handleCollection(const QDBusMessage& message, const QDBusConnection& connection);
    bool handleItem(qsizetype index, const QDBusMessage& message, const QDBusConnection& connection);
    bool handlePrompt(const QDBusMessage& message, const QDBusConnection& connection);
    qsizetype itemAt(const QString& path) const;

    QDBusConnection connection_;
    bool withCollection_;
    bool registered_ = false;
    QList<Item> items_;
    QSet<QString> sessions_;
    int sessionsOpened_ = 0;
    int lastItem_ = 0;
    bool locked_ = false;
    bool userDismisses_ = false;
    bool userAway_ = false;
    int promptsShown_ = 0;
    int promptsDismissed_ = 0;
    QString storeRefusal_;
    QString storeRefusalMessage_;
};

}  // namespace norv::test
