#pragma once

#include <gtest/gtest.h>
#include <sodium.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QSemaphore>
#include <QStringList>
#include <QTemporaryDir>
#include <QThreadPool>
#include <memory>

#include "app/common/services/auto_updater_service.h"
#include "app/features/authentication/models/auth_user.h"
#include "platform/async/background.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/storage_bucket_api.h"
#include "platform/backend/storage_client.h"
#include "platform/channels/messenger.h"
#include "platform/state/state.h"
#include "platform/system/preferences.h"
#include "plugins/preferences/preferences_plugin.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_hosted_backend.h"
#include "tests/support/qt_printers.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace app::test {

// Every embedded backend of these programs hashes passwords at libsodium's least cost: at the interactive
// cost the argon2 hashing of sign-ups and sign-ins took most of their time, and none of them is about the
// hash's strength (the backend's own tests are).
inline const bool kCheapPasswordHashing = [] {
    norv::backend::EmbeddedAuth::Options options = norv::backend::EmbeddedAuth::defaultOptions();
    options.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.memLimit = crypto_pwhash_MEMLIMIT_MIN;
    norv::backend::EmbeddedAuth::setDefaultOptions(options);
    return true;
}();

// The account every test signs up with, and the password they share.
inline const QString kEmail = QStringLiteral("ann@example.com");
inline const QString kPassword = QStringLiteral("password-1234");

// Keeps the embedded backend's worker busy until release() (or destruction): requests sent meanwhile wait
// behind it, so a test can look at a view or view model while its first read is certainly still loading.
class WorkerGate {
public:
    explicit WorkerGate(const std::shared_ptr<norv::backend::Transport>& tables) {
        auto worker = std::dynamic_pointer_cast<norv::backend::EmbeddedTransport>(tables);
        if (!worker) throw std::logic_error("WorkerGate needs the embedded transport");
        busy_.emplace(worker->runOnWorker([gate = gate_](norv::backend::embedded::SqliteConnection&) {
            gate->acquire();
            return QJsonValue();
        }));
    }
    ~WorkerGate() { release(); }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;

    void release() {
        if (!busy_) return;
        gate_->release();
        norv::test::wait(*busy_);
        busy_.reset();
    }

private:
    std::shared_ptr<QSemaphore> gate_ = std::make_shared<QSemaphore>();
    std::optional<QCoro::Task<QJsonValue>> busy_;
};

using norv::test::failureOf;
using norv::test::flushEvents;
using norv::test::wait;
using norv::test::waitUntil;

// The `title` of each record, in order.
template <typename List>
QStringList titles(const List& records) {
    QStringList out;
    for (const auto& record : records) out.append(record.title);
    return out;
}

// Which transport carries the process-wide backend: the embedded engine, or the http transport against a
// fake hosted project on 127.0.0.1 (itself running the embedded engine).
enum class BackendKind { Embedded, Hosted };

inline void PrintTo(BackendKind kind, std::ostream* out) {
    *out << (kind == BackendKind::Embedded ? "embedded" : "hosted");
}

inline std::string caseName(BackendKind kind) {
    return kind == BackendKind::Embedded ? "Embedded" : "Hosted";
}

// The application's process-wide pieces on temporary folders: preferences answered by the real plug-in,
// the embedded backend as the process-wide backend client (sessions kept in memory), and a fresh
// process-wide provider container.
class AppFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        norv::container().dispose();
        norv::Preferences::resetForTests();
        AutoUpdaterService::resetForTests();
        preferencesPlugin = std::make_unique<norv::PreferencesPlugin>(
            &norv::defaultMessenger(), dir.filePath(QStringLiteral("preferences.json")));
        startBackend();
    }

    void TearDown() override {
        norv::container().dispose();
        norv::Preferences::resetForTests();
        preferencesPlugin.reset();
        awaitBackendWorkers();
        // The next test's backend replaces the client before any event is handled, so its sockets to the
        // stopped project are never used.
        hostedProject.reset();
    }

    // (Re)opens the backend on the same data folder, as a restart of the program does. With
    // BackendKind::Hosted the fake hosted project keeps running and the client is built anew.
    void startBackend() {
        const QString schema = norv::test::sourcePath(QStringLiteral("backend/schema"));
        if (backendKind == BackendKind::Hosted) {
            if (!hostedProject)
                hostedProject = std::make_unique<norv::test::FakeHostedBackend>(
                    dir.filePath(QStringLiteral("hosted")), schema);
            norv::backend::BackendClient::initialize(norv::backend::createBackend(
                hostedProject->url().toString(), schema, sessions, hostedProject->anonKey()));
        } else {
            norv::backend::BackendClient::initialize(norv::backend::createBackend(
                QStringLiteral("embedded:") + dir.filePath(QStringLiteral("backend")), schema, sessions));
        }
        wait(auth().initialize());
    }

    // The process-wide backend stays until the next test replaces it, but the folder it opened goes with
    // this fixture. Its workers open their databases in the background, so a short test may end before
    // they have: the folder would be removed under them. A round trip to each lets them finish first.
    void awaitBackendWorkers() {
        if (!norv::backend::BackendClient::isInitialized()) return;
        const norv::backend::BackendClient& client = backend();
        auto tables = std::dynamic_pointer_cast<norv::backend::EmbeddedTransport>(client.transport());
        if (!tables) return;
        try {
            wait(
                tables->runOnWorker([](norv::backend::embedded::SqliteConnection&) { return QJsonValue(); }));
        } catch (...) {
            // a database that could not be opened has nothing left to do
        }
        try {
            wait(client.storage().from(QStringLiteral("avatars")).list());
        } catch (...) {
            // a client without storage, or a store that could not be opened
        }
    }

    // Returns once every request sent to the embedded backend so far has been answered and handled: one
    // worker serves its requests in order, so a read sent now is answered after them. A check that a
    // screen sent nothing waits for this.
    void settleBackend() {
        ASSERT_EQ(backendKind, BackendKind::Embedded) << "the http transport may answer out of order";
        wait(backend().from(QStringLiteral("users")).select(QStringLiteral("id")).execute());
        // Answers already delivered may still be read on pool threads before they reach the window.
        norv::backgroundPool().waitForDone();
        ASSERT_TRUE(flushEvents());
    }

    // Runs `statement` on the embedded backend's database (a trigger that makes a write fail, for one).
    static void runSql(const QString& statement) {
        auto tables = std::dynamic_pointer_cast<norv::backend::EmbeddedTransport>(backend().transport());
        ASSERT_TRUE(tables);
        wait(tables->runOnWorker([statement](norv::backend::embedded::SqliteConnection& connection) {
            connection.exec(statement);
            return QJsonValue();
        }));
    }

    static norv::backend::AuthClient& auth() { return norv::backend::BackendClient::instance().auth(); }
    static norv::backend::BackendClient& backend() { return norv::backend::BackendClient::instance(); }

    // Creates an account (confirmed at once by the embedded backend) and leaves it signed in.
    static AuthUser signUp(const QString& email, const QString& password = QStringLiteral("password-1234")) {
        const norv::backend::AuthResponse response = wait(auth().signUp(email, password));
        EXPECT_TRUE(response.session.has_value());
        return AuthUser::fromJson(response.session ? response.session->user : QJsonObject());
    }

    // Signs up `email` and writes its `users` row (`extra` plus id, email and user name); the account
    // stays signed in. Returns the account's id.
    QString addUser(const QString& email, const QString& userName, QJsonObject extra = {}) {
        const AuthUser user = signUp(email, QStringLiteral("password-1234"));
        extra.insert(QStringLiteral("id"), user.id);
        extra.insert(QStringLiteral("email"), email);
        extra.insert(QStringLiteral("user_name"), userName);
        wait(backend().from(QStringLiteral("users")).insert(extra).execute());
        return user.id;
    }

    // Starts the backend on a copy of the schema whose `users.has_avatar` holds text, as an odd deployment
    // does: reading a profile then fails on conversion.
    void startOddSchemaBackend() {
        const QString schema = dir.filePath(QStringLiteral("odd-schema"));
        QDir().mkpath(schema);
        QDirIterator files(norv::test::sourcePath(QStringLiteral("backend/schema")),
                           {QStringLiteral("*.json")}, QDir::Files);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile source(path);
            ASSERT_TRUE(source.open(QIODevice::ReadOnly));
            QByteArray text = source.readAll();
            if (files.fileName() == QStringLiteral("users.json"))
                text.replace(
                    R"({"name": "has_avatar", "type": "bool", "nullable": false, "default": "false"})",
                    R"({"name": "has_avatar", "type": "text"})");
            QFile target(QDir(schema).filePath(files.fileName()));
            ASSERT_TRUE(target.open(QIODevice::WriteOnly));
            target.write(text);
        }
        norv::backend::BackendClient::initialize(norv::backend::createBackend(
            QStringLiteral("embedded:") + dir.filePath(QStringLiteral("odd-backend")), schema, sessions));
        wait(auth().initialize());
    }

    // The row of `table` with the id as the backend holds it (and lets the signed-in user read it).
    static QJsonObject storedRow(const QString& table, const QString& id) {
        return wait(backend().from(table).select().eq(QStringLiteral("id"), id).single().execute())
            .toObject();
    }
    // The user's row as the backend holds it.
    static QJsonObject storedUserRow(const QString& userId) {
        return storedRow(QStringLiteral("users"), userId);
    }

    static std::optional<QString> storedPreference(const QString& key) {
        norv::Preferences* preferences = wait(norv::Preferences::instance());
        return preferences->getString(key);
    }

    QTemporaryDir dir;
    // Set before SetUp() (parameterised tests take it from their parameter).
    BackendKind backendKind = BackendKind::Embedded;
    std::unique_ptr<norv::test::FakeHostedBackend> hostedProject;
    std::shared_ptr<norv::backend::MemorySessionStorage> sessions =
        std::make_shared<norv::backend::MemorySessionStorage>();
    std::unique_ptr<norv::PreferencesPlugin> preferencesPlugin;
};

// Bob and then Ann, who stays signed in, each with a `users` row, over the transport of the test's parameter.
class TwoUsersTest : public AppFixture, public ::testing::WithParamInterface<BackendKind> {
protected:
    void SetUp() override {
        backendKind = GetParam();
        AppFixture::SetUp();
        bob = addUser(QStringLiteral("bob@example.com"), QStringLiteral("bob"));
        ann = addUser(QStringLiteral("ann@example.com"), QStringLiteral("ann"));
    }

    static void signIn(const QString& email) { wait(auth().signInWithPassword(email, kPassword)); }

    QString bob, ann;
};

}  // namespace app::test
