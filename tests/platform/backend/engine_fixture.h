/*
 * Gives engine tests a throwaway database: a folder of small JSON table declarations, a data
 * folder beside it and a transport opened on both. Setup writes the declarations before it opens
 * the transport, then registers two users and leaves Alice as the current one. Tests build queries
 * with static helpers, send them through the transport and wait for the answer, so they read like
 * plain synchronous calls. The current user is shared state: it stays until the next switch and
 * decides what the tables' rules let a query see or write.
 */
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/filter_parser.h"
#include "tests/support/await_task.h"
#include "tests/support/json.h"

namespace norv::test {

// Alice's id sorts before Bob's, and tests that order by user_id rely on that, so new values must
// keep this order.
inline const QString kAlice = QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001");
inline const QString kBob = QStringLiteral("bbbbbbbb-0000-4000-8000-000000000002");

// Small declarations that cover every feature of the engine; tests do not depend on the app's tables.
inline void writeFixtureSchema(const QString& folder) {
    QDir().mkpath(folder);
    // In these declarations "default" holds an SQL expression as text, such as now(), while
    // "default_json" holds a plain JSON value. The references differ on purpose: deleting a user
    // cascades to notes, deleting a folder sets folder_id to null, and a note that is a relation's
    // target_id is held by "restrict".
    const QList<std::pair<const char*, const char*>> tables = {
        {"users", R"j({"name": "users", "primary_key": ["id"], "owner_column": "id",
          "columns": [
            {"name": "id", "type": "uuid", "nullable": false},
            {"name": "name", "type": "text", "nullable": false},
            {"name": "email", "type": "text", "private": true}],
          "unique": [["name"]],
          "rules": {"select": "true", "insert": "id = auth.uid()", "update": "id = auth.uid()", "delete": "id = auth.uid()"}})j"},
        {"folders", R"j({"name": "folders", "primary_key": ["id"], "owner_column": "owner_id",
          "columns": [
            {"name": "id", "type": "uuid", "nullable": false, "default": "gen_random_uuid()"},
            {"name": "name", "type": "text", "nullable": false},
            {"name": "owner_id", "type": "uuid", "nullable": false, "references": {"table": "users", "column": "id", "on_delete": "cascade"}}],
          "rules": {"select": "owner_id = auth.uid()", "insert": "owner_id = auth.uid()", "update": "owner_id = auth.uid()", "delete": "owner_id = auth.uid()"}})j"},
        {"notes", R"j({"name": "notes", "primary_key": ["id"], "owner_column": "creator_id",
          "columns": [
            {"name": "id", "type": "uuid", "nullable": false, "default": "gen_random_uuid()"},
            {"name": "title", "type": "text", "nullable": false, "default": "''"},
            {"name": "content", "type": "jsonb"},
            {"name": "meta", "type": "json", "default_json": {"v": 1}},
            {"name": "creator_id", "type": "uuid", "nullable": false, "references": {"table": "users", "column": "id", "on_delete": "cascade"}},
            {"name": "folder_id", "type": "uuid", "references": {"table": "folders", "column": "id", "on_delete": "set null"}},
            {"name": "is_shared", "type": "bool", "nullable": false, "default": "false"},
            {"name": "likes_count", "type": "int8", "nullable": false, "default": "0", "counter": {"table": "note_likes", "column": "note_id"}},
            {"name": "rank", "type": "int4"},
            {"name": "score", "type": "float8"},
            {"name": "tags", "type": "text[]", "default_json": []},
            {"name": "secret", "type": "text", "private": true},
            {"name": "due", "type": "timestamp"},
            {"name": "day", "type": "date"},
            {"name": "created_at", "type": "timestamptz", "nullable": false, "default": "now()"}],
          "rules": {"select": "creator_id = auth.uid() OR is_shared", "insert": "creator_id = auth.uid()",
                    "update": "creator_id = auth.uid()", "delete": "creator_id = auth.uid()"}})j"},
        {"note_likes", R"j({"name": "note_likes", "primary_key": ["id"],
          "columns": [
            {"name": "id", "type": "uuid", "nullable": false, "default": "gen_random_uuid()"},
            {"name": "note_id", "type": "uuid", "nullable": false, "references": {"table": "notes", "column": "id", "on_delete": "cascade"}},
            {"name": "user_id", "type": "uuid", "nullable": false, "references": {"table": "users", "column": "id", "on_delete": "cascade"}}],
          "unique": [["note_id", "user_id"]],
          "rules": {"select": "true", "insert": "user_id = auth.uid()", "delete": "user_id = auth.uid()"}})j"},
        {"note_relations", R"j({"name": "note_relations", "primary_key": ["id"],
          "columns": [
            {"name": "id", "type": "int8", "nullable": false},
            {"name": "source_id", "type": "uuid", "nullable": false, "references": {"table": "notes", "column": "id", "on_delete": "cascade"}},
            {"name": "target_id", "type": "uuid", "nullable": false, "references": {"table": "notes", "column": "id", "on_delete": "restrict"}}],
          "rules": {"select": "EXISTS (SELECT 1 FROM notes n WHERE n.id = note_relations.source_id AND n.creator_id = auth.uid())",
                    "insert": "true", "delete": "true"}})j"},
    };
    // The file is named after the table, so "notes" becomes notes.json. Tests that change a
    // declaration find it by that name.
    for (const auto& [name, text] : tables) {
        QFile file(QDir(folder).filePath(QString::fromUtf8(name) + QStringLiteral(".json")));
        file.open(QIODevice::WriteOnly);
        file.write(text);
    }
}

// A fresh data folder with the fixture schema, Alice and Bob registered, and helpers to run queries.
class EngineTest : public ::testing::Test {
public:
    void SetUp() override {
        // A fatal failure here ends the setup, and GoogleTest then skips the test body, so nothing
        // runs against a missing folder.
        ASSERT_TRUE(dir.isValid());
        writeFixtureSchema(schemaFolder());
        transport = open();
        for (const auto& [id, name] : {std::pair{kAlice, "alice"}, std::pair{kBob, "bob"}}) {
            // Each user has to register under their own id, because the insert rule of users
            // demands id = auth.uid(). With Alice still current, Bob's row would break that rule.
            as(id);
            QJsonObject user{{"id", id},
                             {"name", QString::fromUtf8(name)},
                             {"email", QString::fromUtf8(name) + "@mail.test"}};
            run(insertQuery("users", {user}));
        }
        // The loop ends on Bob, so without this line tests would start as Bob.
        as(kAlice);
    }

    QString schemaFolder() const { return dir.filePath(QStringLiteral("schema")); }
    QString dataFolder() const { return dir.filePath(QStringLiteral("data")); }
    // Builds a new transport on the same two folders each time and hands it to the caller. The
    // fixture's own transport is not replaced, so a test can assign the result to it or keep a
    // second one.
    std::unique_ptr<backend::EmbeddedTransport> open() {
        return std::make_unique<backend::EmbeddedTransport>(dataFolder(), schemaFolder());
    }
    void as(const QString& user) { transport->setUserId(user); }

    backend::Response run(backend::Query query) { return wait(transport->execute(std::move(query))); }
    // Data that is not an array becomes an empty array, so use run() for single-row and head
    // queries, where an object or null is the answer.
    QJsonArray rows(backend::Query query) { return run(std::move(query)).data.toArray(); }

    // For queries that are meant to fail: gives the error itself, so that a test can check its
    // code, status and message.
    backend::BackendError failure(backend::Query query) {
        return failureOf<backend::BackendError>(transport->execute(std::move(query)));
    }

    // Static, as are the other query builders, so tests without this fixture can call them by
    // class name.
    static backend::Query selectQuery(const QString& table, const QString& columns = QStringLiteral("*")) {
        backend::Query q;
        q.table = table;
        q.columns = columns;
        return q;
    }
    // With returning left false the query does not ask for the written rows; addNote passes true
    // because it needs the generated id.
    static backend::Query insertQuery(const QString& table, const QJsonArray& rows, bool returning = false) {
        backend::Query q;
        q.table = table;
        q.operation = backend::Operation::Insert;
        q.rows = rows;
        q.returning = returning;
        return q;
    }
    // A filter as the query string carries it: ("title", "ilike.*a*").
    static backend::FilterNode filter(const QString& key, const QString& value) {
        return backend::parseFilterParam(key, value);
    }

    // Inserts a note as the current user and gives its id.
    QString addNote(QJsonObject note) {
        // The insert rule of notes demands creator_id = auth.uid(), so a missing creator is filled
        // in with the current user. A creator given by the caller is kept, which allows a test to
        // name someone else.
        if (!note.contains("creator_id")) note.insert("creator_id", transport->userId());
        return run(insertQuery("notes", {note}, true))
            .data.toArray()
            .first()
            .toObject()
            .value("id")
            .toString();
    }

    // Declared before the transport, so it is destroyed after it: the transport closes first and
    // only then is the folder removed.
    QTemporaryDir dir;
    std::unique_ptr<backend::EmbeddedTransport> transport;
};

}  // namespace norv::test
