// The access rules of every table, view, function and bucket under the embedded engine, with the
// application's declarations; the hosted migrations answer the same cases in hosted_schema_test.cpp.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <memory>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_storage.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/script_procedures.h"
#include "platform/backend/embedded/user_procedures.h"
#include "platform/backend/embedded/vector_procedures.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/backend/storage_error.h"
#include "tests/platform/backend/access_rule_cases.h"
#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"
#include "tests/support/source_tree.h"

namespace norv::test::access_rules {
namespace {

using backend::BackendError;
using backend::StorageError;

// A file that cannot be opened reads as an empty string, not as an error. Parsed as JSON that
// gives an empty object, so the caller ends up with an empty name or no buckets.
QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Every table and view of the declarations, every bucket and every function the hosted migrations make in
// the schema the API serves.
QSet<QString> schemaTargets() {
    QSet<QString> targets;
    // The listing does not descend into subfolders, so storage/buckets.json is not taken for a
    // table declaration and is read on its own below.
    const QDir schema(sourcePath(QStringLiteral("backend/schema")));
    for (const QString& name : schema.entryList({QStringLiteral("*.json")}, QDir::Files))
        targets.insert(QJsonDocument::fromJson(readFile(schema.filePath(name)).toUtf8())
                           .object()
                           .value(QStringLiteral("name"))
                           .toString());
    const QJsonArray buckets =
        QJsonDocument::fromJson(readFile(schema.filePath(QStringLiteral("storage/buckets.json"))).toUtf8())
            .object()
            .value(QStringLiteral("buckets"))
            .toArray();
    for (const QJsonValue& bucket : buckets)
        targets.insert(QStringLiteral("bucket:") +
                       bucket.toObject().value(QStringLiteral("name")).toString());
    const QDir migrations(sourcePath(QStringLiteral("backend/hosted/migrations")));
    // Matches only the lower-case spelling with the public schema written out: "create or replace
    // function public.find_notes(" would give "rpc:find_notes". A function made with plain "create
    // function" or in another schema is no target.
    static const QRegularExpression function(
        QStringLiteral("create or replace function public\\.([a-z_0-9]+)"));
    // A function that several migrations replace is found several times; the set keeps it once.
    for (const QString& name : migrations.entryList({QStringLiteral("*.sql")}, QDir::Files)) {
        auto found = function.globalMatch(readFile(migrations.filePath(name)));
        while (found.hasNext()) targets.insert(QStringLiteral("rpc:") + found.next().captured(1));
    }
    return targets;
}

// Runs the cases against one temporary folder that the tables and the buckets share. The two learn
// of the actor in different ways: the tables are told the user id, while the storage gets a
// callback that reads current. Change the actor through actAs, or the two disagree.
class AccessRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        const QString schema = sourcePath(QStringLiteral("backend/schema"));
        tables = std::make_shared<backend::EmbeddedTransport>(dir.path(), schema);
        backend::registerVectorProcedures(*tables);
        backend::registerScriptProcedures(*tables);
        backend::registerUserProcedures(*tables);
        storage = std::make_shared<backend::EmbeddedStorage>(dir.path(), schema,
                                                             [this] { return userOf(current); });
        client = std::make_unique<backend::BackendClient>(tables);
        wait(client->from(QStringLiteral("users")).select().execute());  // the engine makes its tables
        // Rows nobody writes through the API, written past it as the hosted test writes them as the
        // database's owner.
        sqlite3* handle = nullptr;
        // A second connection to the transport's own database file. The name must match the one
        // the transport uses, because sqlite3_open makes an empty database for an unknown name and
        // the seed would then find no tables.
        ASSERT_EQ(
            sqlite3_open(QDir(dir.path()).filePath(QStringLiteral("norvendale.sqlite3")).toUtf8().constData(),
                         &handle),
            SQLITE_OK);
        // The transport is still alive beside this connection, so a locked database is waited for,
        // up to five seconds, before the seed fails as busy.
        sqlite3_busy_timeout(handle, 5000);
        char* error = nullptr;
        // Runs the statements in turn and stops at the first that fails. The check after it is an
        // EXPECT so that the message is still freed and the handle closed; sqlite3_free accepts
        // the null left by a success.
        const int done = sqlite3_exec(handle, seedSql().toUtf8().constData(), nullptr, nullptr, &error);
        EXPECT_EQ(done, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        sqlite3_close(handle);
    }

    void actAs(Actor actor) {
        current = actor;
        tables->setUserId(userOf(actor));
    }

    // Turns a condition such as "id=7&deleted_at=null" into eq("id", "7") and is("deleted_at",
    // null). Only the first "=" of a term splits it, so "path=a=b" compares path with "a=b". An
    // empty condition adds no filter, and the texts "null" and "notnull" cannot be compared as
    // plain values.
    backend::FilterBuilder filtered(backend::FilterBuilder builder, const QString& where, Actor actor) const {
        for (const QString& term : fill(where, actor).split(u'&', Qt::SkipEmptyParts)) {
            const QString column = term.section(u'=', 0, 0);
            const QString value = term.section(u'=', 1);
            if (value == QLatin1String("null"))
                builder.is(column, nullptr);
            else if (value == QLatin1String("notnull"))
                builder.notFilter(column, QStringLiteral("is"), nullptr);
            else
                builder.eq(column, value);
        }
        return builder;
    }

    // Runs one case and puts its result into the words the expectations use: a number of rows,
    // "ok", "yes", "no" or the text of an unexpected error. The request has to be made as the same
    // actor that fills the placeholders, so actAs comes first.
    QString outcome(const Row& row, Actor actor) {
        const QJsonObject values = QJsonDocument::fromJson(fill(row.values, actor).toUtf8()).object();
        const QString key = fill(row.where, actor);
        // What follows the first colon: "bucket:pictures" gives "pictures". A plain table name
        // gives an empty string, which the table cases do not use.
        const QString bucket = row.target.section(u':', 1);
        try {
            switch (row.act) {
                case Act::Read:
                    return QString::number(
                        wait(filtered(client->from(row.target).select(), row.where, actor).execute())
                            .toArray()
                            .size());
                case Act::Insert:
                    wait(client->from(row.target).insert(values).execute());
                    return QStringLiteral("1");
                // The select asks for the changed rows back so that they can be counted. An update
                // that matches nothing thus gives "0", which is a different answer from a refusal
                // by error.
                case Act::Update:
                    return QString::number(
                        wait(filtered(client->from(row.target).update(values), row.where, actor)
                                 .select()
                                 .execute())
                            .toArray()
                            .size());
                case Act::Delete:
                    return QString::number(
                        wait(filtered(client->from(row.target).remove(), row.where, actor).select().execute())
                            .toArray()
                            .size());
                case Act::Call: {
                    const QJsonValue result =
                        wait(client->rpc(row.target.section(u':', 1), values).execute());
                    // Only an array has a count to compare; any other result, null included, is
                    // "ok" because the call came through without an error.
                    return result.isArray() ? QString::number(result.toArray().size()) : QStringLiteral("ok");
                }
                case Act::Upload: {
                    // A type that every bucket takes, the picture ones too.
                    backend::UploadHeaders picture;
                    picture.contentType = QStringLiteral("image/png");
                    // The content is made from the key, so the Served case can tell the right
                    // object from another one without keeping a copy.
                    wait(storage->upload(bucket, key, "bytes of " + key.toUtf8(), picture));
                    return QStringLiteral("yes");
                }
                case Act::Fetch:
                    wait(storage->download(bucket, key));
                    return QStringLiteral("yes");
                // Removal answers with the objects it removed, so an empty list is the "no" here
                // even though nothing was thrown.
                case Act::Remove:
                    return wait(storage->remove(bucket, {key})).isEmpty() ? QStringLiteral("no")
                                                                          : QStringLiteral("yes");
                case Act::Served:
                    return wait(storage->downloadPublic(bucket, key)) == "bytes of " + key.toUtf8()
                               ? QStringLiteral("yes")
                               : QStringLiteral("other bytes");
                case Act::Uploader: {
                    // What the listing tells of the object: the embedded one has no uploader to tell.
                    backend::SearchOptions options;
                    options.search = key;
                    // The search may bring up other names that resemble the key, so only an exact
                    // match counts. Without one, the object is not visible to the actor and the
                    // answer is kNo.
                    for (const QJsonValue& entry : wait(storage->list(bucket, {}, options))) {
                        const QJsonObject object = entry.toObject();
                        if (object.value(QStringLiteral("name")).toString() != key) continue;
                        const QJsonValue owner = object.value(QStringLiteral("owner"));
                        return owner.isString() ? owner.toString() : QStringLiteral("none");
                    }
                    return kNo;
                }
            }
        } catch (const BackendError& error) {
            // 42501 is the SQL state for insufficient privilege. Any other code is spelled out, so
            // a broken query cannot pass for a refusal.
            return error.code == QLatin1String("42501") ? kNo : QStringLiteral("ERROR ") + error.code;
        } catch (const StorageError& error) {
            // Refused reads look like missing objects, refused writes like a policy's refusal.
            const bool refused = (row.act == Act::Fetch || row.act == Act::Served)
                                     ? error.statusCode == QLatin1String("404")
                                     : error.statusCode == QLatin1String("403");
            return refused ? QStringLiteral("no") : error.statusCode + u' ' + error.message;
        }
        return {};
    }

    // Declared first and so destroyed last: the folder is removed after the client, the storage
    // and the tables have let go of their files.
    QTemporaryDir dir;
    std::shared_ptr<backend::EmbeddedTransport> tables;
    std::shared_ptr<backend::EmbeddedStorage> storage;
    std::unique_ptr<backend::BackendClient> client;
    Actor current = Actor::Anonymous;
};

TEST_F(AccessRulesTest, EveryTableViewFunctionAndBucketHasItsRules) {
    QSet<QString> covered;
    for (const Row& row : rows()) covered.insert(row.target);
    const QSet<QString> targets = schemaTargets();
    // Guards against a source tree that was not found: with no targets, the first comparison below
    // would hold without checking anything.
    ASSERT_GT(targets.size(), 40);
    EXPECT_EQ(targets - covered, QSet<QString>()) << "targets without rows in access_rule_cases.h";
    EXPECT_EQ(covered - targets, QSet<QString>()) << "rows for targets the schema does not have";
}

// All cases run on one database, so what one row or actor changes stays for the next. The order of
// rows() and kActors therefore matters when cases are added.
TEST_F(AccessRulesTest, EachActorReadsAndChangesWhatTheRulesAllow) {
    int run = 0;
    for (const Row& row : rows()) {
        if (row.hostedOnly) continue;
        for (const Actor actor : kActors) {
            const QString expected = row.expectedFor(actor);
            if (expected == kSkip) continue;
            SCOPED_TRACE(describe(row, actor));
            actAs(actor);
            // An EXPECT, so that one wrong answer does not hide the remaining cases.
            EXPECT_EQ(outcome(row, actor), expected);
            ++run;
        }
    }
    std::printf("%d access cases run\n", run);
}

}  // namespace
}  // namespace norv::test::access_rules
