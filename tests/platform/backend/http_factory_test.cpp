/*
 * Checks that the backend factory answers an http URL with the HTTP transports and that these
 * share one session. A table read is repeated before sign-in, after it and after sign-out, and its
 * bearer has to change from the anon key to the user's token and back, although sign-in goes
 * through the auth part and the read through the tables. A second test gives the factory URLs and
 * keys it must refuse with a BackendError naming the cause.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "platform/backend/backend_error.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/http/http_auth_transport.h"
#include "platform/backend/http/http_functions_transport.h"
#include "platform/backend/http/http_storage_transport.h"
#include "platform/backend/http/http_transport.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/qt_printers.h"

namespace norv::backend {
namespace {

using norv::test::FakeHttpServer;
using norv::test::wait;

const QString kFactoryAnonKey = QStringLiteral("anon-key-789");

// The expiry is an hour ahead on the real clock, so the client has no reason to refresh while the
// test runs.
QByteArray sessionBody(const QString& accessToken) {
    QJsonObject user;
    user.insert(QStringLiteral("id"), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));
    user.insert(QStringLiteral("email"), QStringLiteral("mina@example.test"));
    QJsonObject session;
    session.insert(QStringLiteral("access_token"), accessToken);
    session.insert(QStringLiteral("token_type"), QStringLiteral("bearer"));
    session.insert(QStringLiteral("expires_in"), 3600);
    session.insert(QStringLiteral("expires_at"), QDateTime::currentSecsSinceEpoch() + 3600);
    session.insert(QStringLiteral("refresh_token"), QStringLiteral("refresh-1"));
    session.insert(QStringLiteral("user"), user);
    return QJsonDocument(session).toJson(QJsonDocument::Compact);
}

TEST(HttpFactory, AnHttpUrlGivesTheHostedServicesSharingTheSession) {
    FakeHttpServer server;
    server.route("POST", QStringLiteral("/project/auth/v1/token"),
                 FakeHttpServer::Response::json(200, sessionBody("user-jwt-1")));
    server.route("POST", QStringLiteral("/project/auth/v1/logout"), FakeHttpServer::Response::text(204, ""));
    server.route("GET", QStringLiteral("/project/rest/v1/notes"),
                 FakeHttpServer::Response::json(200, R"([{"id":1}])"));
    // A path below the host is kept: a custom domain may put the project under one.
    const QString url = server.url(QStringLiteral("/project/")).toString();
    // The session storage starts empty, so the first read below runs with nobody signed in.
    BackendServices services =
        createBackend(url, QString(), std::make_shared<MemorySessionStorage>(), kFactoryAnonKey);
    // Fatal, because the tables transport is used through this pointer further down.
    ASSERT_TRUE(std::dynamic_pointer_cast<HttpTransport>(services.tables));
    EXPECT_TRUE(std::dynamic_pointer_cast<HttpStorageTransport>(services.storage));
    EXPECT_TRUE(std::dynamic_pointer_cast<HttpFunctionsTransport>(services.functions));
    BackendClient client(services);

    // Clearing the list first leaves out the requests of a sign-in or sign-out, so exactly one
    // request must remain: the read itself.
    const auto bearerOfLastRead = [&] {
        server.clearRequests();
        wait(client.from(QStringLiteral("notes")).select().execute());
        EXPECT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().last().path, QStringLiteral("/project/rest/v1/notes"));
        EXPECT_EQ(server.requests().last().header("apikey"), kFactoryAnonKey.toUtf8());
        return server.requests().last().header("authorization");
    };
    EXPECT_EQ(bearerOfLastRead(), "Bearer " + kFactoryAnonKey.toUtf8());

    wait(client.auth().signInWithPassword(QStringLiteral("mina@example.test"), QStringLiteral("pw-123456")));
    EXPECT_EQ(bearerOfLastRead(), QByteArray("Bearer user-jwt-1"));
    // Asked of the tables transport directly; the id is the one in the user object of the sign-in
    // answer.
    EXPECT_EQ(services.tables->userId(), QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"));

    wait(client.auth().signOut());
    // The tables transport must drop the user's token with the session, and the user id with it.
    EXPECT_EQ(bearerOfLastRead(), "Bearer " + kFactoryAnonKey.toUtf8());
    EXPECT_TRUE(services.tables->userId().isEmpty());
}

TEST(HttpFactory, HostedUrlsWithoutKeyOrHostAreRefused) {
    const struct {
        const char* url;
        const char* key;
        // Part of the message that must name the cause; the rest of the wording is free.
        const char* mentioned;
    } cases[] = {
        {"https://project.example.test", "", "anon key"},
        {"https://project.example.test", "   ", "anon key"},
        {"https://", "key", "malformed"},
        {"http://exa mple.test", "key", "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            // No server is set up here: the refusal has to come from creating the backend, not
            // from a first request.
            createBackend(QString::fromUtf8(c.url), QString(), std::make_shared<MemorySessionStorage>(),
                          QString::fromUtf8(c.key));
            ADD_FAILURE() << "accepted";
        } catch (const BackendError& error) {
            EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.mentioned)))
                << error.message.toStdString();
        }
    }
}

}  // namespace
}  // namespace norv::backend
