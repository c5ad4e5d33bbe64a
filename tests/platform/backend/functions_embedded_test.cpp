/*
 * Exercises EmbeddedFunctions through the same FunctionsClient a caller uses, over an embedded
 * database in a temporary folder. A call goes from client() to EmbeddedFunctions, which asks the
 * fixture who is calling, runs the handler of that name and returns its answer; a status outside
 * 2xx comes back as FunctionsHttpError. Two identities are in play and are set separately:
 * `caller`, which the functions see, and the user id of `tables`, under which rows are read and
 * written. SetUp leaves both at Alice, and the deleteUser tests move them apart.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <stdexcept>

#include "platform/backend/embedded/embedded_functions.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/functions_client.h"
#include "platform/backend/query_builder.h"
#include "tests/platform/backend/engine_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"
#include "tests/support/source_tree.h"

namespace norv::backend {
namespace {

using norv::test::failureOf;
using norv::test::kAlice;
using norv::test::kBob;
using norv::test::wait;

// The functions over a real embedded backend with the application's tables; Alice and Bob have
// profiles and follow each other.
class EmbeddedFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        tables = std::make_shared<EmbeddedTransport>(
            dataFolder(), norv::test::sourcePath(QStringLiteral("backend/schema")));
        // The lambda reads `caller` at the time of a call, so a test can change or clear it after
        // construction. The second callback stands for the account store and just records the ids
        // it was asked to delete.
        functions = std::make_shared<EmbeddedFunctions>(
            tables, dataFolder(), [this] { return caller; },
            [this](QString userId) -> QCoro::Task<void> {
                deletedAccounts.append(userId);
                co_return;
            });
        // Both rows of a pass are written while signed in as the user they belong to. The first
        // pass stores Alice's follow of Bob before Bob has a profile, so following_id may name a
        // user without a users row.
        for (const auto& [id, name, other] :
             {std::tuple{kAlice, "alice", kBob}, std::tuple{kBob, "bob", kAlice}}) {
            tables->setUserId(id);
            wait(users().insert(QJsonObject{{"id", id}, {"user_name", QString::fromUtf8(name)}}).execute());
            wait(QueryBuilder(tables, "user_follows")
                     .insert(QJsonObject{{"follower_id", id}, {"following_id", other}})
                     .execute());
        }
        tables->setUserId(kAlice);
        caller = kAlice;
    }

    QString dataFolder() const { return dir.filePath(QStringLiteral("data")); }
    QueryBuilder users() const { return QueryBuilder(tables, QStringLiteral("users")); }
    // Built anew on each use, so a test that replaces `functions` reaches the new object with its
    // next call.
    FunctionsClient client() const { return FunctionsClient(functions); }

    QStringList userIds() { return column("users", "id"); }
    QStringList followers() { return column("user_follows", "follower_id"); }
    // Read as Bob, whom no test deletes: follows are readable by any signed-in user.
    QStringList column(const char* table, const char* name) {
        // The user id is put back after the read; otherwise a check in the middle of a test would
        // leave the tables signed in as Bob for the next call. Values are sorted so that
        // comparisons don't depend on row order.
        const QString previous = tables->userId();
        tables->setUserId(kBob);
        const QJsonArray rows =
            wait(QueryBuilder(tables, QString::fromLatin1(table)).select().execute()).toArray();
        tables->setUserId(previous);
        QStringList values;
        for (const QJsonValue& row : rows) values.append(row[QLatin1String(name)].toString());
        values.sort();
        return values;
    }

    // Declared first and so destroyed last: the functions and tables go before their folder is
    // removed.
    QTemporaryDir dir;
    std::shared_ptr<EmbeddedTransport> tables;
    std::shared_ptr<EmbeddedFunctions> functions;
    QString caller;
    QStringList deletedAccounts;
};

TEST_F(EmbeddedFunctionsTest, UnknownFunctionAnswers404AsTheHostedService) {
    const FunctionsHttpError error =
        failureOf<FunctionsHttpError>(client().invoke(QStringLiteral("no-such-function")));
    EXPECT_EQ(error.status, 404);
    EXPECT_EQ(error.response.data, QJsonValue(QJsonObject{{"code", "NOT_FOUND"},
                                                          {"message", "Requested function was not found"}}));
}

TEST_F(EmbeddedFunctionsTest, RegisteredHandlerSeesTheCallAndItsAnswerComesBack) {
    FunctionRequest seen;
    functions->registerFunction(QStringLiteral("echo"),
                                [&seen](const FunctionRequest& request) -> QCoro::Task<FunctionResponse> {
                                    // Copied out because the request is handed over by reference
                                    // and is checked after the handler has finished.
                                    seen = request;
                                    co_return FunctionResponse::json(201, request.body);
                                });
    FunctionInvokeOptions options;
    options.body = QJsonObject{{"n", 1}};
    options.headers.insert(QStringLiteral("x-region"), QStringLiteral("eu"));
    options.method = QStringLiteral("PUT");
    const FunctionResponse response = wait(client().invoke(QStringLiteral("echo"), options));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.data, options.body);
    EXPECT_EQ(seen.body, options.body);
    EXPECT_EQ(seen.headers, options.headers);
    EXPECT_EQ(seen.method, QStringLiteral("PUT"));
    EXPECT_EQ(seen.userId, kAlice);

    // A registered handler still runs for a caller who is not signed in and sees an empty user id;
    // refusing such a caller is up to the handler.
    caller.clear();
    wait(client().invoke(QStringLiteral("echo")));
    EXPECT_TRUE(seen.userId.isEmpty());
}

TEST_F(EmbeddedFunctionsTest, HandlerStatusesAndFailuresReachTheClientAsHttpErrors) {
    functions->registerFunction(
        QStringLiteral("teapot"), [](const FunctionRequest&) -> QCoro::Task<FunctionResponse> {
            co_return FunctionResponse::fromBody(418, "short and stout", QStringLiteral("text/plain"));
        });
    functions->registerFunction(QStringLiteral("crash"),
                                [](const FunctionRequest&) -> QCoro::Task<FunctionResponse> {
                                    // The co_return after the throw can't be reached, but it makes
                                    // the lambda a coroutine. Without it the exception would leave
                                    // the plain call instead of travelling through the task.
                                    throw std::runtime_error("handler broke");
                                    co_return FunctionResponse{};
                                });
    const FunctionsHttpError teapot =
        failureOf<FunctionsHttpError>(client().invoke(QStringLiteral("teapot")));
    EXPECT_EQ(teapot.status, 418);
    EXPECT_EQ(teapot.response.data, QJsonValue(QStringLiteral("short and stout")));

    const FunctionsHttpError crash = failureOf<FunctionsHttpError>(client().invoke(QStringLiteral("crash")));
    EXPECT_EQ(crash.status, 500);
    // The exception's text becomes the error field of a 500 answer.
    EXPECT_EQ(crash.response.data, QJsonValue(QJsonObject{{"error", "handler broke"}}));
}

TEST_F(EmbeddedFunctionsTest, DeleteUserRemovesTheCallersProfileWithItsRowsAndTheAccount) {
    FunctionInvokeOptions options;
    options.body = QJsonObject{{"userId", kAlice}};
    const FunctionResponse response = wait(client().invoke(QStringLiteral("deleteUser"), options));

    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(deletedAccounts, QStringList{kAlice});
    EXPECT_EQ(userIds(), QStringList{kBob});
    // Alice's follow went with her profile (declared cascade); Bob's follow of her is his row.
    EXPECT_EQ(followers(), QStringList{kBob});
}

TEST_F(EmbeddedFunctionsTest, DeleteUserRefusesAnyoneButTheCallerAndDeletesNothing) {
    struct Case {
        const char* label;
        QString caller;
        QJsonValue body;
        QString tablesUser;
        int status;
    };
    // 401 means that nobody is signed in, 403 that the body's id is not the caller's, be it
    // another id, absent or not text. In the last row caller and body agree on Alice but the
    // tables are signed in as Bob, which is refused as well.
    const QList<Case> cases = {
        {"signed out", QString(), QJsonObject{{"userId", kAlice}}, QString(), 401},
        {"another user's id", kAlice, QJsonObject{{"userId", kBob}}, kAlice, 403},
        {"no id", kAlice, QJsonObject{}, kAlice, 403},
        {"id that is no text", kAlice, QJsonObject{{"userId", 1}}, kAlice, 403},
        {"no body", kAlice, QJsonValue(QJsonValue::Undefined), kAlice, 403},
        {"tables signed in as someone else", kAlice, QJsonObject{{"userId", kAlice}}, kBob, 403},
    };
    // Taken once before the loop: as no case may delete anything, the same lists must hold after
    // each of them.
    const QStringList allUsers = userIds();
    const QStringList allFollowers = followers();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        caller = c.caller;
        tables->setUserId(c.tablesUser);
        FunctionInvokeOptions options;
        options.body = c.body;
        const FunctionsHttpError error =
            failureOf<FunctionsHttpError>(client().invoke(QStringLiteral("deleteUser"), options));
        EXPECT_EQ(error.status, c.status);
        EXPECT_TRUE(error.response.data.toObject().value("error").isString());
        EXPECT_TRUE(deletedAccounts.isEmpty());
        EXPECT_EQ(userIds(), allUsers);
        EXPECT_EQ(followers(), allFollowers);
    }
}

TEST_F(EmbeddedFunctionsTest, DeleteUserFailsWhenTheAccountCannotBeDeleted) {
    // Replaces the fixture's functions with ones whose account deletion throws, over the same
    // tables and caller, so the profile part of deleteUser runs on the usual data.
    functions = std::make_shared<EmbeddedFunctions>(
        tables, dataFolder(), [this] { return caller; },
        [](QString) -> QCoro::Task<void> {
            throw std::runtime_error("account store unavailable");
            co_return;
        });
    FunctionInvokeOptions options;
    options.body = QJsonObject{{"userId", kAlice}};
    const FunctionsHttpError error =
        failureOf<FunctionsHttpError>(client().invoke(QStringLiteral("deleteUser"), options));
    EXPECT_EQ(error.status, 500);
    EXPECT_EQ(error.response.data, QJsonValue(QJsonObject{{"error", "account store unavailable"}}));
}

}  // namespace
}  // namespace norv::backend
