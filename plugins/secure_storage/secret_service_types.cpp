/*
 * Teaches Qt's D-Bus layer to pack and unpack Secret, and registers it with the other types, which
 * has to happen before such values are sent or read.
 */
#include "plugins/secure_storage/secret_service_types.h"

#include <QDBusMetaType>

namespace norv {

namespace secret_service {

void registerTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<Attributes>();
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusArgument& operator<<(QDBusArgument& argument, const Secret& secret) {
    argument.beginStructure();
    // The fields go out in the order of (oayays), so operator>> has to extract them in the same
    // order.
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, Secret& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

}  // namespace secret_service
}  // namespace norv
