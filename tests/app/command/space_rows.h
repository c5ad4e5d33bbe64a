#pragma once

#include <QJsonObject>
#include <QString>

#include "platform/backend/backend_client.h"
#include "tests/support/await_task.h"

namespace app::test {

// A `spaces` row of the signed-in user `owner`, its storage folder named after its title; gives its id.
inline QString addSpaceRow(const QString& owner, const QString& title, const QString& visibility) {
    const QJsonObject row{
        {"owner_id", owner}, {"title", title}, {"visibility", visibility}, {"storage_id", title}};
    return norv::test::wait(norv::backend::BackendClient::instance()
                                .from(QStringLiteral("spaces"))
                                .insert(row)
                                .select(QStringLiteral("id"))
                                .single()
                                .execute())
        .toObject()
        .value("id")
        .toString();
}

}  // namespace app::test
