/*
 * Stores and reads back space rows for tests through the shared backend client, blocking on each
 * request until it is done. Callers add a space first, then its files, and use the two readers to
 * see what processing has written for a file.
 */
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <algorithm>

#include "platform/backend/backend_client.h"
#include "tests/support/await_task.h"

namespace app::test {

// A `spaces` row of the signed-in user `owner`, its storage folder named after its title; gives its id.
inline QString addSpaceRow(const QString& owner, const QString& title, const QString& visibility) {
    // Using the title as storage id lets tests spell out storage paths, but spaces with equal
    // titles would share a folder.
    const QJsonObject row{
        {"owner_id", owner}, {"title", title}, {"visibility", visibility}, {"storage_id", title}};
    // The insert returns the new row, of which only the id is selected.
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

// The `space_files` row of `fileId`.
inline QJsonObject spaceFileRow(const QString& fileId) {
    // Expects exactly one row, so the file id must exist and be unique.
    return norv::test::wait(norv::backend::BackendClient::instance()
                                .from(QStringLiteral("space_files"))
                                .select()
                                .eq(QStringLiteral("file_id"), fileId)
                                .single()
                                .execute())
        .toObject();
}

// The stored chunks of a source, by chunk_index.
inline QList<QJsonObject> spaceChunks(const QString& fileId) {
    // Gives an empty list when the file has no chunks.
    QList<QJsonObject> rows;
    for (const QJsonValue& row : norv::test::wait(norv::backend::BackendClient::instance()
                                                      .from(QStringLiteral("space_documents"))
                                                      .select()
                                                      .eq(QStringLiteral("file_id"), fileId)
                                                      .execute())
                                     .toArray())
        rows.append(row.toObject());
    // The query asks for no order, so rows are sorted here. The comparison is numeric, placing
    // chunk 10 after chunk 9.
    std::sort(rows.begin(), rows.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a["metadata"]["chunk_index"].toInt() < b["metadata"]["chunk_index"].toInt();
    });
    return rows;
}

}  // namespace app::test
