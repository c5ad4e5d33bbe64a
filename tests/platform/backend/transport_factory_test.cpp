/*
 * Checks how createTransport turns a URL into a transport. An embedded: URL with an absolute
 * folder, or with nothing after the colon, has to give an EmbeddedTransport; another scheme, an
 * empty URL or a relative folder has to throw a BackendError that names the problem.
 */
#include "platform/backend/transport_factory.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "tests/support/await_task.h"

namespace norv::backend {
namespace {

// The source folder is joined in at compile time, so the schema is found from any working
// directory.
const QString kSchema = QStringLiteral(NORV_SOURCE_DIR "/backend/schema");

TEST(TransportFactory, EmbeddedFolderUrlOpensTheEngineThere) {
    QTemporaryDir dir;
    // The test does not create this subfolder itself.
    const QString folder = dir.filePath(QStringLiteral("data"));
    auto transport = createTransport(QStringLiteral("embedded:") + folder, kSchema);
    ASSERT_TRUE(std::dynamic_pointer_cast<EmbeddedTransport>(transport));

    // A real request creates the database in that folder.
    BackendClient client(transport);
    const QJsonValue rows = test::wait(client.from(QStringLiteral("notes")).select().execute());
    EXPECT_TRUE(rows.isArray());
    EXPECT_TRUE(QFileInfo::exists(EmbeddedTransport::databaseFile(folder)));
}

TEST(TransportFactory, BareEmbeddedUrlUsesTheUserDataFolder) {
    // Test mode points QStandardPaths away from the user's real data, so it must be on before the
    // transport is created. It holds for the whole process and is therefore switched off again.
    QStandardPaths::setTestModeEnabled(true);
    auto transport = createTransport(QStringLiteral("embedded:"), kSchema);
    EXPECT_TRUE(std::dynamic_pointer_cast<EmbeddedTransport>(transport));
    EXPECT_TRUE(QDir(EmbeddedTransport::defaultDataFolder()).exists());
    QStandardPaths::setTestModeEnabled(false);
}

TEST(TransportFactory, OtherUrlsAreRefusedClearly) {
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
            createTransport(QString::fromUtf8(c.url), kSchema);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "accepted " << c.url;
        } catch (const BackendError& error) {
            EXPECT_TRUE(error.message.contains(QString::fromUtf8(c.mentioned))) << error.message.toStdString();
        }
    }
}

}  // namespace
}  // namespace norv::backend
