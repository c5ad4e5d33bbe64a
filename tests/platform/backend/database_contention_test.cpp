// Fresh data folders opened by the tables, the accounts and the storage at once, each written to at once
// right away, as a first start does. The connections of one folder open and attach each other's files on two
// workers; none of it may fail because another connection held a file at that moment. Nor may a write of one
// part fail because another part is writing.
//
// The rounds are few here, to stay quick; NORV_FIRST_START_ROUNDS and NORV_FIRST_START_FOLDERS (folders
// opened together in a round) raise them for a longer run, several programs at once for more contention.

#include <gtest/gtest.h>
#include <sodium.h>
#include <sqlite3.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <exception>
#include <functional>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

#include "platform/backend/backend_error.h"
#include "platform/backend/embedded/embedded_auth.h"
#include "platform/backend/embedded/embedded_storage.h"
#include "platform/backend/embedded/embedded_transport.h"
#include "platform/backend/embedded/object_store.h"
#include "platform/backend/embedded/sqlite_connection.h"
#include "platform/backend/query_builder.h"
#include "platform/backend/storage_error.h"
#include "tests/support/await_task.h"
#include "tests/support/source_tree.h"

namespace norv::test {
namespace {

// Delays of the storage's start after the tables': steps of a few milliseconds up to about as long as an
// opening takes.
constexpr int kDelayStepMs = 3;
constexpr int kDelaySpanMs = 240;

int countFromEnvironment(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QString failureText(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const backend::BackendError& error) {
        return error.code + u' ' + error.message;
    } catch (const backend::StorageError& error) {
        return error.statusCode + u' ' + error.message;
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    }
}

// One data folder with the three parts a first start opens, and a write through each. The tables start
// opening first; the storage follows when open() is called.
struct FreshBackend {
    FreshBackend(QString dataFolder, int n)
        : folder(std::move(dataFolder)),
          user(QStringLiteral("6f1c2a56-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))) {
        tables = std::make_shared<backend::EmbeddedTransport>(folder, schema());
        tables->setUserId(user);
    }

    void open(const backend::EmbeddedAuth::Options& options) {
        storage = std::make_shared<backend::EmbeddedStorage>(folder, schema(), [id = user] { return id; });
        auth = std::make_shared<backend::EmbeddedAuth>(tables, folder, options);
    }

    static QString schema() { return sourcePath(QStringLiteral("backend/schema")); }

    // Started together; each runs until its first wait on a worker.
    std::vector<QCoro::Task<void>> writes() {
        std::vector<QCoro::Task<void>> started;
        started.push_back(discardResult(
            auth->signUp(QStringLiteral("first@example.com"), QStringLiteral("correct horse"), {}, {}, {})));
        started.push_back(discardResult(backend::QueryBuilder(tables, QStringLiteral("users"))
                                            .insert(QJsonObject{{"id", user}, {"user_name", user}})
                                            .execute()));
        backend::UploadHeaders picture;
        picture.contentType = QStringLiteral("image/png");
        started.push_back(discardResult(
            storage->upload(QStringLiteral("board_images"), QStringLiteral("p.png"), "png", picture)));
        return started;
    }

    QString folder;
    QString user;
    std::shared_ptr<backend::EmbeddedTransport> tables;
    std::shared_ptr<backend::EmbeddedStorage> storage;
    std::shared_ptr<backend::EmbeddedAuth> auth;
};

TEST(FirstStartContentionTest, FreshFoldersOpenAndTakeWritesThroughEveryPartAtOnce) {
    const int rounds = countFromEnvironment("NORV_FIRST_START_ROUNDS", 6);
    const int together = countFromEnvironment("NORV_FIRST_START_FOLDERS", 4);
    backend::EmbeddedAuth::Options options;
    options.opsLimit = crypto_pwhash_OPSLIMIT_MIN;
    options.memLimit = crypto_pwhash_MEMLIMIT_MIN;
    int starts = 0, writes = 0;
    QStringList failures;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        std::vector<std::unique_ptr<FreshBackend>> backends;
        for (int n = 0; n < together; ++n)
            backends.push_back(std::make_unique<FreshBackend>(dir.filePath(QStringLiteral("data%1").arg(n)),
                                                              round * together + n));
        // The storage of each folder starts a little later than the one before, at another delay each round,
        // so that over the rounds its connections open at every point of the tables' own opening, which
        // converts and attaches the storage's file too.
        QElapsedTimer sinceTables;
        sinceTables.start();
        for (int n = 0; n < together; ++n) {
            const int delay = ((round * together + n) * kDelayStepMs) % kDelaySpanMs;
            if (delay > sinceTables.elapsed()) QThread::msleep(ulong(delay - sinceTables.elapsed()));
            backends[size_t(n)]->open(options);
        }
        std::vector<QCoro::Task<void>> started;
        for (const auto& fresh : backends)
            for (QCoro::Task<void>& task : fresh->writes()) started.push_back(std::move(task));
        for (QCoro::Task<void>& task : started) {
            try {
                wait(task);
            } catch (...) {
                failures.append(failureText(std::current_exception()));
            }
            ++writes;
        }
        starts += together;
    }
    std::printf("%d fresh folders opened, %d writes, %lld failed\n", starts, writes,
                static_cast<long long>(failures.size()));
    RecordProperty("failures", int(failures.size()));
    EXPECT_EQ(failures, QStringList());
}

// Two openings of one fresh folder's files on two threads released at once, in several folders at once:
// closer together than any scheduling of whole parts places them.
struct Collision {
    const char* name;
    // Done before the threads start, with the folder's tables file.
    std::function<std::shared_ptr<void>(const QString& tablesFile)> prepare;
    std::function<void(void*prepared, const QString&folder, const QString&tablesFile)> first, second;
};

QString bucketsOnlySchema(const QTemporaryDir& dir) {
    const QString folder = dir.filePath(QStringLiteral("schema"));
    QDir().mkpath(folder + QStringLiteral("/storage"));
    QFile::copy(sourcePath(QStringLiteral("backend/schema/storage/buckets.json")),
                folder + QStringLiteral("/storage/buckets.json"));
    return folder;
}

TEST(FirstStartContentionTest, FilesOpenedByTwoConnectionsAtOnceOpenForBoth) {
    using backend::embedded::ObjectStore;
    using backend::embedded::SqliteConnection;
    QTemporaryDir schemaDir;
    ASSERT_TRUE(schemaDir.isValid());
    const QString schema = bucketsOnlySchema(schemaDir);
    const Collision collisions[] = {
        // The tables' connection makes the storage's file its own in write-ahead mode while the storage
        // opens it.
        {"the tables attach the storage's file as the storage opens it",
         [](const QString& tablesFile) { return std::make_shared<SqliteConnection>(tablesFile); },
         [](void* tables, const QString&, const QString& tablesFile) {
             ObjectStore::attachObjects(*static_cast<SqliteConnection*>(tables), tablesFile);
         },
         [&](void*, const QString& folder, const QString& tablesFile) {
             ObjectStore store(folder + QStringLiteral("/storage"), schema, tablesFile);
         }},
        // Two programs start on one data folder.
        {"two connections open one fresh file", [](const QString&) { return std::shared_ptr<void>(); },
         [](void*, const QString&, const QString& tablesFile) { SqliteConnection connection(tablesFile); },
         [](void*, const QString&, const QString& tablesFile) { SqliteConnection connection(tablesFile); }},
    };
    constexpr int kFoldersAtOnce = 4;
    const int rounds = countFromEnvironment("NORV_FIRST_START_ROUNDS", 6) * 4;
    for (const Collision& collision : collisions) {
        SCOPED_TRACE(collision.name);
        QStringList failures;
        for (int round = 0; round < rounds; ++round) {
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            struct Folder {
                QString path, tablesFile;
                std::shared_ptr<void> prepared;
                QString failures[2];
            };
            std::vector<Folder> folders(kFoldersAtOnce);
            for (int n = 0; n < kFoldersAtOnce; ++n) {
                Folder& folder = folders[size_t(n)];
                folder.path = dir.filePath(QString::number(n));
                QDir().mkpath(folder.path);
                folder.tablesFile = folder.path + QStringLiteral("/norvendale.sqlite3");
                folder.prepared = collision.prepare(folder.tablesFile);
            }
            std::latch go(2 * kFoldersAtOnce);
            std::vector<std::thread> threads;
            for (Folder& folder : folders) {
                for (int side = 0; side < 2; ++side) {
                    threads.emplace_back([&, side] {
                        go.arrive_and_wait();
                        try {
                            (side == 0 ? collision.first : collision.second)(folder.prepared.get(),
                                                                             folder.path, folder.tablesFile);
                        } catch (...) {
                            folder.failures[side] = failureText(std::current_exception());
                        }
                    });
                }
            }
            for (std::thread& thread : threads) thread.join();
            for (const Folder& folder : folders)
                for (const QString& failure : folder.failures)
                    if (!failure.isEmpty()) failures.append(failure);
        }
        std::printf("%s: %d folders, %lld failed\n", collision.name, rounds * kFoldersAtOnce,
                    static_cast<long long>(failures.size()));
        EXPECT_EQ(failures, QStringList());
    }
}

// A table write while the storage stores an upload (its write transaction open for longer than the busy
// timeout): the tables' connection only reads the storage's file, and does not wait for its write lock.
TEST(WriteContentionTest, ATableWriteDoesNotWaitForTheStoragesWrite) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("data"));
    const QString user = QStringLiteral("6f1c2a56-0000-4000-8000-00000000000a");
    auto tables =
        std::make_shared<backend::EmbeddedTransport>(folder, sourcePath(QStringLiteral("backend/schema")));
    tables->setUserId(user);
    wait(backend::QueryBuilder(tables, QStringLiteral("users")).select().execute());
    sqlite3* storage = nullptr;
    ASSERT_EQ(
        sqlite3_open(QDir(folder).filePath(QStringLiteral("storage/objects.sqlite3")).toUtf8().constData(),
                     &storage),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(storage, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    QString failure;
    try {
        wait(backend::QueryBuilder(tables, QStringLiteral("users"))
                 .insert(QJsonObject{{"id", user}, {"user_name", QStringLiteral("ann")}})
                 .execute());
    } catch (...) {
        failure = failureText(std::current_exception());
    }
    sqlite3_exec(storage, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(storage);
    EXPECT_EQ(failure, QString());
    EXPECT_EQ(
        wait(backend::QueryBuilder(tables, QStringLiteral("users")).select().execute()).toArray().size(), 1);
}

}  // namespace
}  // namespace norv::test
