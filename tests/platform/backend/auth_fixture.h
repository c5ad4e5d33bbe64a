/*
 * Gives account tests a complete embedded backend on disk together with the client that talks to
 * it. SetUp writes a schema into a temporary folder, picks the cheapest hashing limits and calls
 * start(), which builds the transport, the account service and the client on top of one another.
 * The folder, the session storage and the hashing options outlive a call to start(), so a test can
 * call it again to see what survives a restart. Auth state changes collect in a list, and account
 * mails are read back from the outbox folder under the data folder.
 */
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <memory>

#include "platform/async/fake_clock.h"
#include "platform/backend/auth_client.h"
#include "platform/backend/auth_error.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "tests/support/await_task.h"
#include "tests/support/wait.h"

namespace norv::test {

inline const QString kAnn = QStringLiteral("ann@example.com");
inline const QString kPassword = QStringLiteral("correct horse");
inline const QString kResetLink = QStringLiteral("https://release.example/norvendale-release/reset-password");
inline const QString kConfirmLink =
    QStringLiteral("https://release.example/norvendale-release/email-confirmation");

// A real embedded backend in a temporary folder, with accounts whose password hashing is made cheap, a
// fake clock, and one notes table whose rows only their creator may write.
class AuthFixture : public ::testing::Test {
protected:
    // A failed ASSERT here ends SetUp early, and googletest then skips the test body, so no test
    // runs with null client pointers.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QDir().mkpath(schemaFolder());
        QFile notes(QDir(schemaFolder()).filePath(QStringLiteral("notes.json")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write(R"j({"name": "notes", "primary_key": ["id"], "owner_column": "creator_id",
            "columns": [
              {"name": "id", "type": "uuid", "nullable": false, "default": "gen_random_uuid()"},
              {"name": "title", "type": "text", "nullable": false},
              {"name": "creator_id", "type": "uuid", "nullable": false}],
            "rules": {"select": "creator_id = auth.uid()", "insert": "creator_id = auth.uid()",
                      "update": "creator_id = auth.uid()", "delete": "creator_id = auth.uid()"}})j");
        // Closing flushes the schema to disk before start() hands its folder to the transport.
        notes.close();
        // Both limits must be set before start(), which passes the options to EmbeddedAuth.
        options.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
        options.memLimit = crypto_pwhash_MEMLIMIT_MIN;
        storage = std::make_shared<backend::MemorySessionStorage>();
        start();
    }

    // (Re)opens the backend and a new client on the same data folder and session storage, as a restart does.
    void start(backend::AuthClient::Options clientOptions = {}) {
        // Releases the users before what they use: the client holds auth and tables, and auth
        // holds tables. The old database is thus let go before a new transport opens the same
        // folder. Clearing events afterwards also drops whatever the old client reported, so the
        // list describes the new client alone.
        client.reset();
        auth.reset();
        tables.reset();
        events.clear();
        tables = std::make_shared<backend::EmbeddedTransport>(dataFolder(), schemaFolder());
        auth = std::make_shared<backend::EmbeddedAuth>(tables, dataFolder(), options);
        // The same storage object is passed on each start, which is how a saved session reaches
        // the next client. clientOptions are not remembered: a later start() without arguments
        // goes back to the defaults.
        client = std::make_unique<backend::AuthClient>(auth, storage, tables, clientOptions);
        recorded = client->onAuthStateChange().listen(
            [this](const backend::AuthState& state) { events.append(state); });
    }

    QString dataFolder() const { return dir.filePath(QStringLiteral("data")); }
    QString schemaFolder() const { return dir.filePath(QStringLiteral("schema")); }

    backend::AuthResponse signUp(const QString& email = kAnn, const QString& password = kPassword) {
        return wait(client->signUp(email, password, {}, kConfirmLink));
    }

    // The one-time code of the newest account mail to `to`; fails the test when there is none.
    QString mailedCode(const QString& to, const QString& expectedLink) {
        QDir outbox(backend::EmbeddedAuth::outboxFolder(dataFolder()));
        // Sorting by name and walking backwards finds the newest mail only as long as file names
        // sort in the order of sending.
        const QStringList files = outbox.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
        for (auto it = files.crbegin(); it != files.crend(); ++it) {
            QFile file(outbox.filePath(*it));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
            // The whole line must match, so an address that merely contains `to` is not taken for
            // it.
            if (!lines.contains(QStringLiteral("To: ") + to)) continue;
            for (const QString& line : lines) {
                // The link has to be followed directly by its query: a line made of the link and
                // "?code=4821" yields "4821". A mail to the right address without such a line is
                // passed over, and the search goes on with older ones.
                if (!line.startsWith(expectedLink + u'?')) continue;
                return QUrlQuery(QUrl(line)).queryItemValue(QStringLiteral("code"));
            }
        }
        ADD_FAILURE() << "no mail to " << to.toStdString() << " with a link to "
                      << expectedLink.toStdString();
        return {};
    }

    // Counts mails to all recipients, so compare the number before and after a step when several
    // accounts are involved.
    int mailCount() const {
        return QDir(backend::EmbeddedAuth::outboxFolder(dataFolder()))
            .entryList({QStringLiteral("*.eml")}, QDir::Files)
            .size();
    }

    QList<backend::AuthEvent> eventKinds() const {
        QList<backend::AuthEvent> kinds;
        for (const auto& state : events) kinds.append(state.event);
        return kinds;
    }

    // Declared first and therefore destroyed last, after the members that keep files open inside
    // it.
    QTemporaryDir dir;
    FakeClock clock;
    // Must follow clock, which it refers to.
    ScopedClock useClock{clock};
    backend::EmbeddedAuth::Options options;
    std::shared_ptr<backend::MemorySessionStorage> storage;
    std::shared_ptr<backend::EmbeddedTransport> tables;
    std::shared_ptr<backend::EmbeddedAuth> auth;
    std::unique_ptr<backend::AuthClient> client;
    QList<backend::AuthState> events;
    StreamSubscription recorded;
};

}  // namespace norv::test
