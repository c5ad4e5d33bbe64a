#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>
#include <memory>

#include "platform/backend/embedded/embedded_storage.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/query_builder.h"
#include "platform/backend/storage_client.h"
#include "platform/backend/storage_error.h"
#include "tests/support/await_task.h"
#include "tests/support/source_tree.h"

namespace norv::test::storage {

inline const QString kUserA = QStringLiteral("6f1c2a56-0000-4000-8000-00000000000a");
inline const QString kUserB = QStringLiteral("6f1c2a56-0000-4000-8000-00000000000b");

// Embedded storage on a temporary data folder with the application's bucket declarations; `user` is the
// signed-in user the bucket rules see.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        transport =
            std::make_shared<backend::EmbeddedStorage>(dataFolder(), schemaFolder(), [this] { return user; });
        client = std::make_unique<backend::StorageClient>(transport);
    }

    QString dataFolder() const { return dir.filePath(QStringLiteral("data")); }
    // Uploads of a picture type, which every bucket takes: names without an extension give no type.
    static backend::FileOptions picture() { return {.contentType = QStringLiteral("image/png")}; }
    static backend::UploadHeaders pictureHeaders() {
        return {.contentType = QStringLiteral("image/png"), .cacheControl = {}};
    }
    static QString schemaFolder() { return norv::test::sourcePath(QStringLiteral("backend/schema")); }

    // A space of `user` whose folder in space_files is `storageId`, written through the engine on the same
    // data folder, where the bucket's rules read it.
    void addSpace(const QString& storageId) {
        if (!tables) tables = std::make_shared<backend::EmbeddedTransport>(dataFolder(), schemaFolder());
        tables->setUserId(user);
        wait(backend::QueryBuilder(tables, QStringLiteral("users"))
                 .upsert(QJsonObject{{"id", user}, {"user_name", user}})
                 .execute());
        wait(backend::QueryBuilder(tables, QStringLiteral("spaces"))
                 .insert(QJsonObject{{"owner_id", user}, {"storage_id", storageId}})
                 .execute());
    }

    // Writes `bytes` to `name` in the temporary folder and gives its path.
    QString writeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Every file under the temporary folder, relative to it.
    QStringList allFiles() const {
        QStringList files;
        QDirIterator it(dir.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) files.append(QDir(dir.path()).relativeFilePath(it.next()));
        files.sort();
        return files;
    }

    QTemporaryDir dir;
    QString user = kUserA;
    std::shared_ptr<backend::EmbeddedTransport> tables;
    std::shared_ptr<backend::EmbeddedStorage> transport;
    std::unique_ptr<backend::StorageClient> client;
};

}  // namespace norv::test::storage
