/*
 * Exercises createBackend through the services it returns: an "embedded:" URL opens a backend in a
 * local folder, a hosted project's URL with its key reaches a server, and other URLs are refused
 * with a readable error. The first tests follow accounts through sign-up, rows, stored files and
 * deletion to show that the services share one identity. The later ones concern lifetime:
 * replacing the process-wide client, or ending the process, has to close the database. They judge
 * this from outside, by weak pointers, open file descriptors and the write-ahead log on disk.
 */
#include "platform/backend/backend_factory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <optional>

#include "platform/backend/auth_error.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/storage_error.h"
#include "platform/net/http_client.h"
#include "tests/platform/backend/fake_transport.h"
#include "tests/support/await_task.h"
#include "tests/support/fake_hosted_backend.h"
#include "tests/support/source_tree.h"
#include "tests/support/wait.h"

namespace norv::backend {
namespace {

const QString kSchema = norv::test::sourcePath(QStringLiteral("backend/schema"));

// A users row for an account that has already signed up: `id` must be that account's own user id,
// which ties the row to its owner. Tests with more than one account overwrite the email and the
// name.
QJsonObject profileRow(const QString& id) {
    QJsonObject row;
    row.insert(QStringLiteral("id"), id);
    row.insert(QStringLiteral("email"), QStringLiteral("mina@example.test"));
    row.insert(QStringLiteral("user_name"), QStringLiteral("mina"));
    return row;
}

// One backend made from its URL: an account signs up, writes its own rows and files, and deletes itself.
TEST(Backend, EmbeddedUrlGivesTablesAccountsStorageAndFunctionsThatWorkTogether) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    // One folder and one schema are enough for the four services; the session lives in memory, so
    // nothing about the sign-in is left for another client.
    BackendClient client(createBackend(QStringLiteral("embedded:") + folder, kSchema,
                                       std::make_shared<MemorySessionStorage>()));
    EXPECT_TRUE(QFileInfo::exists(EmbeddedTransport::databaseFile(folder)) || QDir(folder).exists());

    auto signUp = client.auth().signUp(QStringLiteral("mina@example.test"), QStringLiteral("correct horse"));
    const AuthResponse signedUp = norv::test::wait(signUp);
    // Stops here when sign-up gives no session, because the next line reads the user id out of it.
    ASSERT_TRUE(signedUp.session.has_value());
    const QString uid = signedUp.session->userId();
    EXPECT_EQ(client.transport()->userId(), uid);  // the row rules see the new account

    norv::test::wait(client.from(QStringLiteral("users")).insert(profileRow(uid)).execute());
    // Reading the row back through single() also proves that the select rule lets the owner see
    // it, since a hidden row would make the call fail for want of a result.
    const QJsonValue mine = norv::test::wait(
        client.from(QStringLiteral("users")).select().eq(QStringLiteral("id"), uid).single().execute());
    EXPECT_EQ(mine.toObject().value(QStringLiteral("user_name")).toString(), QStringLiteral("mina"));

    auto avatars = client.storage().from(QStringLiteral("avatars"));
    // The object name carries the user id, which is what connects a stored file with its account.
    norv::test::wait(avatars.upload(QStringLiteral("avatar_") + uid, QByteArray("img"),
                                    {.contentType = QStringLiteral("image/png")}));
    EXPECT_EQ(norv::test::wait(avatars.download(QStringLiteral("avatar_") + uid)), QByteArray("img"));

    FunctionInvokeOptions options;
    QJsonObject body;
    body.insert(QStringLiteral("userId"), uid);
    // The function is told which account to delete in its JSON body, while the signed-in session
    // of the same client makes the call.
    options.body = body;
    const FunctionResponse deleted =
        norv::test::wait(client.functions().invoke(QStringLiteral("deleteUser"), options));
    EXPECT_EQ(deleted.status, 200);

    // Signing out has to succeed even though the account behind the session is already gone. It
    // also leaves the client without a session, so the sign-in that follows depends on the
    // password alone.
    norv::test::wait(client.auth().signOut());
    auto signIn = client.auth().signInWithPassword(QStringLiteral("mina@example.test"),
                                                   QStringLiteral("correct horse"));
    EXPECT_THROW(norv::test::wait(signIn), AuthError);  // the account is gone with its profile
}

// Deleting an account takes the objects keyed by it with it (its avatar, its documents in any folder),
// and nobody else's.
TEST(Backend, DeletedAccountTakesItsStoredObjectsWithIt) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    BackendClient client(createBackend(QStringLiteral("embedded:") + folder, kSchema,
                                       std::make_shared<MemorySessionStorage>()));
    auto avatars = client.storage().from(QStringLiteral("avatars"));
    auto documents = client.storage().from(QStringLiteral("pdf-documents"));
    // Each account's avatar and documents, as the account itself stores them.
    const auto storeFor = [&](const QString& email) {
        const AuthResponse signedUp =
            norv::test::wait(client.auth().signUp(email, QStringLiteral("correct horse")));
        const QString uid = signedUp.session->userId();
        QJsonObject row = profileRow(uid);
        row.insert(QStringLiteral("email"), email);
        row.insert(QStringLiteral("user_name"), email.section(u'@', 0, 0));
        norv::test::wait(client.from(QStringLiteral("users")).insert(row).execute());
        norv::test::wait(avatars.upload(QStringLiteral("avatar_") + uid, QByteArray("img"),
                                        {.contentType = QStringLiteral("image/png")}));
        for (const QString& name : {QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf")})
            norv::test::wait(documents.upload(uid + u'/' + name, QByteArray("pdf")));
        return uid;
    };
    // The account that must survive is created first. Signing it out and creating the other one
    // second leaves the account to be deleted as the signed-in one when deleteUser is called.
    const QString other = storeFor(QStringLiteral("bo@example.test"));
    norv::test::wait(client.auth().signOut());
    const QString uid = storeFor(QStringLiteral("mina@example.test"));
    // Counts the files on disk instead of asking the API, which could hide bytes that were left
    // behind. The listing does not descend into folders, so the expected totals also require
    // "sub/b.pdf" to be kept as a file directly in its bucket's folder.
    const auto storedFiles = [&] {
        return QDir(QDir(folder).filePath(QStringLiteral("storage/avatars"))).entryList(QDir::Files).size() +
               QDir(QDir(folder).filePath(QStringLiteral("storage/pdf-documents")))
                   .entryList(QDir::Files)
                   .size();
    };
    // Two accounts with one avatar and two documents each: 2 + 4 = 6. The check comes before the
    // deletion so that the 3 at the end means something.
    ASSERT_EQ(storedFiles(), 6);

    FunctionInvokeOptions options;
    options.body = QJsonObject{{QStringLiteral("userId"), uid}};
    EXPECT_EQ(norv::test::wait(client.functions().invoke(QStringLiteral("deleteUser"), options)).status, 200);

    // Only the deleted account's avatar is missing. The other one is still served although its
    // owner is not signed in at this point.
    EXPECT_THROW(norv::test::wait(avatars.download(QStringLiteral("avatar_") + uid)), StorageError);
    EXPECT_EQ(norv::test::wait(avatars.download(QStringLiteral("avatar_") + other)), QByteArray("img"));
    // Documents are read through the API by their owner alone.
    norv::test::wait(
        client.auth().signInWithPassword(QStringLiteral("bo@example.test"), QStringLiteral("correct horse")));
    for (const QString& name : {QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf")})
        EXPECT_EQ(norv::test::wait(documents.download(other + u'/' + name)), QByteArray("pdf"));
    // What remains is the other account's avatar and its two documents, 1 + 2 = 3.
    EXPECT_EQ(storedFiles(), 3);  // the bytes went too
}

TEST(Backend, BareEmbeddedUrlUsesTheUserDataFolder) {
    // Redirects QStandardPaths to test locations, so the default folder made here is not the one
    // with the user's real data. The switch holds for the whole process and is therefore turned
    // off again at the end.
    QStandardPaths::setTestModeEnabled(true);
    const BackendServices services =
        createBackend(QStringLiteral("embedded:"), kSchema, std::make_shared<MemorySessionStorage>());
    // The cast tells which kind of transport came back: it gives null for anything but an
    // EmbeddedTransport.
    EXPECT_TRUE(std::dynamic_pointer_cast<EmbeddedTransport>(services.tables));
    EXPECT_TRUE(services.auth && services.storage && services.functions);
    EXPECT_TRUE(QDir(EmbeddedTransport::defaultDataFolder()).exists());
    QStandardPaths::setTestModeEnabled(false);
}

// Files of `folder` that this process holds open.
int openFilesBelow(const QString& folder) {
    // The links show resolved paths, so the folder has to be resolved too, or a temporary
    // directory behind a symbolic link would never match.
    const QString root = QFileInfo(folder).canonicalFilePath();
    int count = 0;
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget().startsWith(root + u'/')) ++count;
    return count;
}

// A program that switches backends, or a test that starts one per case, must not keep the old one with its
// database connection and object store: replacing the client frees every service it had.
TEST(Backend, ReplacedBackendIsFreedWithItsDatabase) {
    for (const bool hosted : {false, true}) {
        SCOPED_TRACE(hosted ? "hosted" : "embedded");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("first"));
        // Declared after dir, so the hosted project is destroyed before the folder it works in is
        // removed.
        std::optional<norv::test::FakeHostedBackend> project;
        if (hosted) project.emplace(dir.filePath(QStringLiteral("project")), kSchema);
        // Weak pointers watch the services without keeping them alive; a shared_ptr held here
        // would make the test fail by itself.
        std::weak_ptr<Transport> tables;
        std::weak_ptr<AuthClient> auth;
        std::weak_ptr<StorageTransport> storage;
        std::weak_ptr<FunctionsTransport> functions;
        {
            BackendServices services =
                hosted ? createBackend(project->url().toString(), kSchema,
                                       std::make_shared<MemorySessionStorage>(), project->anonKey())
                       : createBackend(QStringLiteral("embedded:") + folder, kSchema,
                                       std::make_shared<MemorySessionStorage>());
            tables = services.tables;
            auth = services.auth;
            storage = services.storage;
            functions = services.functions;
            // The services are moved into the client and the local ends with this block, so the
            // test keeps no owner of its own.
            BackendClient::initialize(std::move(services));
        }
        // Good only until the next initialize() below; nothing may use this reference after that.
        BackendClient& client = BackendClient::instance();
        norv::test::wait(client.auth().initialize());
        const AuthResponse signedUp = norv::test::wait(
            client.auth().signUp(QStringLiteral("mina@example.test"), QStringLiteral("correct horse")));
        ASSERT_TRUE(signedUp.session.has_value());
        const QString uid = signedUp.session->userId();
        norv::test::wait(client.from(QStringLiteral("users")).insert(profileRow(uid)).execute());
        int emissions = 0;
        // An open row stream is one more thing that could hold on to the old transport. The test
        // waits for its first emission so that the stream has really run before the backend is
        // replaced.
        StreamSubscription changes = client.from(QStringLiteral("users"))
                                         .stream({QStringLiteral("id")})
                                         .asStream()
                                         .listen([&](const QJsonArray&) { ++emissions; });
        ASSERT_TRUE(norv::test::waitUntil([&] { return emissions > 0; }));
        {
            // The bucket handle is confined to this block, so it cannot be what keeps the storage
            // service alive later.
            auto avatars = client.storage().from(QStringLiteral("avatars"));
            norv::test::wait(avatars.upload(QStringLiteral("avatar_") + uid, QByteArray("img"),
                                            {.contentType = QStringLiteral("image/png")}));
            avatars.getPublicUrl(QStringLiteral("avatar_") + uid);
        }
        changes.cancel();
        if (!hosted) {
            // Shows that the descriptor count does see the open database. Without this, the 0
            // expected later could also come from a count that never finds anything.
            ASSERT_GT(openFilesBelow(folder), 0);
        }

        BackendClient::initialize(
            createBackend(QStringLiteral("embedded:") + dir.filePath(QStringLiteral("second")), kSchema,
                          std::make_shared<MemorySessionStorage>()));
        EXPECT_TRUE(norv::test::flushEvents());
        // A reply of the old backend can still be on its way back under load: it lets go when it lands.
        norv::test::waitUntil(
            [&] { return tables.expired() && auth.expired() && storage.expired() && functions.expired(); });
        EXPECT_TRUE(tables.expired());
        EXPECT_TRUE(auth.expired());
        EXPECT_TRUE(storage.expired());
        EXPECT_TRUE(functions.expired());
        // The process-wide client is not left on a folder that is about to go.
        BackendClient::initialize(std::make_shared<test::FakeTransport>());
        // The remaining checks look at files in `folder`, which only the embedded round uses.
        if (hosted) continue;
        EXPECT_EQ(openFilesBelow(folder), 0);
        // A cleanly closed last connection folds its write-ahead log back into the database.
        EXPECT_FALSE(QFileInfo::exists(EmbeddedTransport::databaseFile(folder) + QStringLiteral("-wal")));
    }
}

// The program keeps its backend in the process-wide client until it ends: the database must still be
// closed then. The test runs this program again with just this case, which opens a backend and returns.
TEST(Backend, ProcessWideBackendClosesItsDatabaseAtExit) {
    // The variable tells the two roles apart. When it is set, this process is the child: it opens
    // the backend in the given folder and returns without releasing it, so the closing is left to
    // the end of the process.
    const QString childFolder = qEnvironmentVariable("NORV_TEST_BACKEND_AT_EXIT");
    if (!childFolder.isEmpty()) {
        BackendClient::initialize(createBackend(QStringLiteral("embedded:") + childFolder, kSchema,
                                                std::make_shared<MemorySessionStorage>()));
        // A completed query makes sure the database was in use before the child ends.
        norv::test::wait(BackendClient::instance().from(QStringLiteral("users")).select().execute());
        return;
    }
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    QProcess child;
    // Starts from the parent's environment so the child runs under the same conditions, then adds
    // the variable that keeps it from starting a child of its own.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("NORV_TEST_BACKEND_AT_EXIT"), folder);
    child.setProcessEnvironment(environment);
    // The filter repeats this test's suite and name and has to change with them. If it matched
    // nothing, the child would create no database, and the check for the file below would fail.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=Backend.ProcessWideBackendClosesItsDatabaseAtExit")});
    ASSERT_TRUE(child.waitForFinished(norv::test::kWaitTimeoutMs));
    EXPECT_EQ(child.exitCode(), 0) << child.readAll().toStdString();
    // A missing write-ahead log proves something only when the database itself exists, so this
    // comes first.
    ASSERT_TRUE(QFileInfo::exists(EmbeddedTransport::databaseFile(folder)));
    EXPECT_FALSE(QFileInfo::exists(EmbeddedTransport::databaseFile(folder) + QStringLiteral("-wal")));
}

// Each URL must raise a BackendError whose message contains the given word, so the reader learns
// what was wrong: "embedded:relative/folder" has to be answered with a mention of "absolute". An
// exception of another type is not caught here and fails the test.
TEST(Backend, OtherUrlsAreRefusedClearly) {
    const struct {
        const char* url;
        const char* mentioned;
    } cases[] = {
        {"ftp://example.test", "ftp"},
        {"", "embedded:"},
        {"embedded:relative/folder", "absolute"},
        {"sqlite:/tmp/x", "sqlite"},
    };
    for (const auto& c : cases) {
        try {
            createBackend(QString::fromUtf8(c.url), kSchema, std::make_shared<MemorySessionStorage>());
            ADD_FAILURE() << "accepted " << c.url;
        } catch (const BackendError& error) {
            EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.mentioned)))
                << error.message.toStdString();
        }
    }
}

}  // namespace
}  // namespace norv::backend
