#pragma once

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "tests/app/shared/app_fixture.h"

namespace app::test {

// The embedded backend with Ann signed in, the model keys in the backend's keys file, and Ann's chat rooms
// and stored messages written as rows: what the chat views' tests stand on.
class ChatRowsFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ann = addUser(kEmail, QStringLiteral("ann"));
    }

    void writeKeys(const QJsonObject& keys) {
        QFile file(norv::backend::EmbeddedFunctions::keysFile(dir.filePath(QStringLiteral("backend"))));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(keys).toJson());
    }

    // A room of Ann's, `minutesAgo` old (the list is newest first).
    QString addRoom(const QString& title, int minutesAgo = 0, bool saved = false) {
        const QJsonObject row{
            {"user_id", ann},
            {"title", title},
            {"is_save", saved},
            {"created_at", QDateTime::currentDateTime().addSecs(-60 * minutesAgo).toString(Qt::ISODate)}};
        return wait(backend().from(QStringLiteral("llm_chats")).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    // A stored message of Ann's, `second` seconds into the room.
    void addMessage(const QString& chatId, const QString& role, const QString& content, int second,
                    QJsonObject extra = {}) {
        extra.insert(QStringLiteral("chat_id"), chatId);
        extra.insert(QStringLiteral("user_id"), ann);
        extra.insert(QStringLiteral("role"), role);
        extra.insert(QStringLiteral("content"), content);
        extra.insert(QStringLiteral("created_at"),
                     QDateTime(QDate(2026, 1, 1), QTime(10, 0, second), Qt::UTC).toString(Qt::ISODate));
        wait(backend().from(QStringLiteral("llm_chat_messages")).insert(extra).execute());
    }

    // Runs `statement` on the embedded backend's database.
    void sql(const QString& statement) { runSql(statement); }
    // Every later insert into `table` fails.
    void failInserts(const QString& table) {
        sql(QStringLiteral(
                "CREATE TRIGGER fail_%1 BEFORE INSERT ON %1 BEGIN SELECT RAISE(ABORT, 'refused by the "
                "test'); END")
                .arg(table));
    }

    // A note of Ann's holding `content`, or its title and " text" when none is given.
    QString addNote(const QString& title, QJsonArray content = {}) {
        if (content.isEmpty()) content.append(QJsonObject{{"insert", title + QStringLiteral(" text\n")}});
        const QJsonObject row{{"title", title}, {"creator_id", ann}, {"content", content}};
        return wait(backend().from(QStringLiteral("notes")).insert(row).select().single().execute())
            .toObject()
            .value(QStringLiteral("id"))
            .toString();
    }

    // The title of the first stored room, or nothing.
    QString roomTitle() {
        const auto rooms = wait(backend().from(QStringLiteral("llm_chats")).select().execute()).toArray();
        return rooms.isEmpty() ? QString() : rooms[0][QStringLiteral("title")].toString();
    }

    QString ann;
};

}  // namespace app::test
