#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
// Module-qualified: the support library is built without QtDBus's own include folder.
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusVirtualObject>

namespace norv::test {

// A freedesktop notification server (org.freedesktop.Notifications) on a test bus: records what it is asked
// to show and close, and lets the test play the user (clicks, dismissals).
class FakeNotificationServer : public QDBusVirtualObject {
public:
    struct Notification {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        // The id the server answered with.
        uint id = 0;
    };

    // Takes the service name on `connection`; check registered().
    explicit FakeNotificationServer(QDBusConnection connection,
                                    QStringList capabilities = {QStringLiteral("body"),
                                                                QStringLiteral("actions")});
    ~FakeNotificationServer() override;

    bool registered() const { return registered_; }
    void setCapabilities(QStringList capabilities) { capabilities_ = std::move(capabilities); }

    const QList<Notification>& notifications() const { return notifications_; }
    const QList<uint>& closed() const { return closed_; }
    int informationRequests() const { return informationRequests_; }

    // The user clicked `actionKey` of notification `id`.
    void invokeAction(uint id, const QString& actionKey);
    // The notification went away (reason 2: dismissed by the user).
    void closeNotification(uint id, uint reason = 2);

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    void emitSignal(const QString& name, const QList<QVariant>& arguments);

    QDBusConnection connection_;
    QStringList capabilities_;
    bool registered_ = false;
    uint lastId_ = 0;
    int informationRequests_ = 0;
    QList<Notification> notifications_;
    QList<uint> closed_;
};

}  // namespace norv::test
