#include "platform/backend/backend_factory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/backend/auth_error.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/storage_error.h"
#include "tests/support/await_task.h"
#include "tests/support/source_tree.h"

namespace norv::backend {
namespace {

const QString kSchema = norv::test::sourcePath(QStringLiteral("backend/schema"));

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
    BackendClient client(createBackend(QStringLiteral("embedded:") + folder, kSchema,
                                       std::make_shared<MemorySessionStorage>()));
    EXPECT_TRUE(QFileInfo::exists(EmbeddedTransport::databaseFile(folder)) || QDir(folder).exists());

    auto signUp = client.auth().signUp(QStringLiteral("mina@example.test"), QStringLiteral("correct horse"));
    const AuthResponse signedUp = test::wait(signUp);
    ASSERT_TRUE(signedUp.session.has_value());
    const QString uid = signedUp.session->userId();
    EXPECT_EQ(client.transport()->userId(), uid);  // the row rules see the new account

    test::wait(client.from(QStringLiteral("users")).insert(profileRow(uid)).execute());
    const QJsonValue mine = test::wait(
        client.from(QStringLiteral("users")).select().eq(QStringLiteral("id"), uid).single().execute());
    EXPECT_EQ(mine.toObject().value(QStringLiteral("user_name")).toString(), QStringLiteral("mina"));

    auto avatars = client.storage().from(QStringLiteral("avatars"));
    test::wait(avatars.upload(QStringLiteral("avatar_") + uid, QByteArray("img")));
    EXPECT_EQ(test::wait(avatars.download(QStringLiteral("avatar_") + uid)), QByteArray("img"));

    FunctionInvokeOptions options;
    QJsonObject body;
    body.insert(QStringLiteral("userId"), uid);
    options.body = body;
    const FunctionResponse deleted =
        test::wait(client.functions().invoke(QStringLiteral("deleteUser"), options));
    EXPECT_EQ(deleted.status, 200);

    test::wait(client.auth().signOut());
    auto signIn = client.auth().signInWithPassword(QStringLiteral("mina@example.test"),
                                                   QStringLiteral("correct horse"));
    EXPECT_THROW(test::wait(signIn), AuthError);  // the account is gone with its profile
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
            test::wait(client.auth().signUp(email, QStringLiteral("correct horse")));
        const QString uid = signedUp.session->userId();
        QJsonObject row = profileRow(uid);
        row.insert(QStringLiteral("email"), email);
        row.insert(QStringLiteral("user_name"), email.section(u'@', 0, 0));
        test::wait(client.from(QStringLiteral("users")).insert(row).execute());
        test::wait(avatars.upload(QStringLiteral("avatar_") + uid, QByteArray("img")));
        for (const QString& name : {QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf")})
            test::wait(documents.upload(uid + u'/' + name, QByteArray("pdf")));
        return uid;
    };
    const QString other = storeFor(QStringLiteral("bo@example.test"));
    test::wait(client.auth().signOut());
    const QString uid = storeFor(QStringLiteral("mina@example.test"));
    const auto storedFiles = [&] {
        return QDir(QDir(folder).filePath(QStringLiteral("storage/avatars"))).entryList(QDir::Files).size() +
               QDir(QDir(folder).filePath(QStringLiteral("storage/pdf-documents")))
                   .entryList(QDir::Files)
                   .size();
    };
    ASSERT_EQ(storedFiles(), 6);

    FunctionInvokeOptions options;
    options.body = QJsonObject{{QStringLiteral("userId"), uid}};
    EXPECT_EQ(test::wait(client.functions().invoke(QStringLiteral("deleteUser"), options)).status, 200);

    EXPECT_THROW(test::wait(avatars.download(QStringLiteral("avatar_") + uid)), StorageError);
    for (const QString& name : {QStringLiteral("a.pdf"), QStringLiteral("sub/b.pdf")}) {
        EXPECT_THROW(test::wait(documents.download(uid + u'/' + name)), StorageError);
        EXPECT_EQ(test::wait(documents.download(other + u'/' + name)), QByteArray("pdf"));
    }
    EXPECT_EQ(test::wait(avatars.download(QStringLiteral("avatar_") + other)), QByteArray("img"));
    EXPECT_EQ(storedFiles(), 3);  // the bytes went too
}

TEST(Backend, BareEmbeddedUrlUsesTheUserDataFolder) {
    QStandardPaths::setTestModeEnabled(true);
    const BackendServices services =
        createBackend(QStringLiteral("embedded:"), kSchema, std::make_shared<MemorySessionStorage>());
    EXPECT_TRUE(std::dynamic_pointer_cast<EmbeddedTransport>(services.tables));
    EXPECT_TRUE(services.auth && services.storage && services.functions);
    EXPECT_TRUE(QDir(EmbeddedTransport::defaultDataFolder()).exists());
    QStandardPaths::setTestModeEnabled(false);
}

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
