#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QMap>
#include <QMetaType>
#include <QString>

namespace norv {

// The names of the freedesktop Secret Service on the session bus.
namespace secret_service {
inline const QString kService = QStringLiteral("org.freedesktop.secrets");
inline const QString kPath = QStringLiteral("/org/freedesktop/secrets");
inline const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
inline const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
inline const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
inline const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
inline const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
inline const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
inline const QString kLoginCollection = QStringLiteral("/org/freedesktop/secrets/collection/login");
inline const QString kLabelProperty = QStringLiteral("org.freedesktop.Secret.Item.Label");
inline const QString kAttributesProperty = QStringLiteral("org.freedesktop.Secret.Item.Attributes");
// "No object" in the service's answers: no alias, no prompt needed.
inline const QString kNoPath = QStringLiteral("/");

using Attributes = QMap<QString, QString>;

// A secret as it crosses the bus (oayays): the session it is sent in, the algorithm's parameters (none for
// "plain"), the value and its content type.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret);
const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret);

// Registers the types above with Qt's D-Bus marshalling; once is enough, more is harmless.
void registerTypes();

}  // namespace secret_service
}  // namespace norv

Q_DECLARE_METATYPE(norv::secret_service::Secret)
