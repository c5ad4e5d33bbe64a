/*
 * Checks that everything in an embedded backend's data folder is accessible to its owner only. One
 * test creates the folder under a permissive umask; the other loosens an existing folder and opens
 * it again. Both fill it through fillBackend and then expect notOwnerOnly to list nothing.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "platform/backend/backend_client.h"
#include "platform/backend/backend_factory.h"
#include "tests/support/await_task.h"
#include "tests/support/file_modes.h"
#include "tests/support/source_tree.h"

namespace norv::backend {
namespace {

const QString kAccessSchema = norv::test::sourcePath(QStringLiteral("backend/schema"));
const QString kMina = QStringLiteral("mina@example.test");
const QString kMinaPassword = QStringLiteral("correct horse");

std::unique_ptr<BackendClient> openBackend(const QString& folder) {
    // Each client gets its own session storage in memory, so a reopened backend starts signed out
    // and the test must sign in again.
    return std::make_unique<BackendClient>(createBackend(QStringLiteral("embedded:") + folder, kAccessSchema,
                                                         std::make_shared<MemorySessionStorage>()));
}

// Writes what the data folder holds: the database with its log, an account, a mailed sign-in link and an
// upload; the backend stays open, so the write-ahead files are there too.
std::unique_ptr<BackendClient> fillBackend(const QString& folder) {
    auto client = openBackend(folder);
    // Comes first because the upload's name is built from the new account's user id.
    const AuthResponse signedUp = norv::test::wait(client->auth().signUp(kMina, kMinaPassword));
    auto avatars = client->storage().from(QStringLiteral("avatars"));
    norv::test::wait(avatars.upload(QStringLiteral("avatar_") + signedUp.session->userId(), QByteArray("img"),
                                    {.contentType = QStringLiteral("image/png")}));
    norv::test::wait(
        client->auth().resetPasswordForEmail(kMina, QStringLiteral("https://example.test/reset")));
    return client;
}

TEST(DataFolderAccess, WhatTheBackendWritesIsTheOwnersAlone) {
    // Set before the backend creates anything, since a umask acts only when a file or folder is
    // created.
    const norv::test::ScopedUmask everyoneReads;
    QTemporaryDir dir;
    // Neither level exists yet, so the backend creates both, and the check below starts at
    // "parent" to cover them.
    const QString folder = dir.filePath(QStringLiteral("parent/data"));
    auto client = fillBackend(folder);
    // SQLite normally removes this file when the last connection closes, so the client must still
    // be alive here.
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/norvendale.sqlite3-wal")));
    EXPECT_EQ(QDir(folder + QStringLiteral("/outbox")).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(norv::test::notOwnerOnly(dir.filePath(QStringLiteral("parent"))), QStringList());
}

TEST(DataFolderAccess, AFolderLeftReadableByEveryoneIsTightenedAtStart) {
    const norv::test::ScopedUmask everyoneReads;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    // Closes the backend at once, so that the folder is loosened while nothing has it open and the
    // later start has to tighten it.
    fillBackend(folder).reset();
    QFile keys(QDir(folder).filePath(QStringLiteral("keys.json")));
    ASSERT_TRUE(keys.open(QIODevice::WriteOnly));
    keys.write(R"({"OPENAI_API_KEY": "sk-test"})");
    keys.close();
    norv::test::loosenTree(folder);
    // Without this the final check would also pass if loosening had done nothing.
    ASSERT_NE(norv::test::notOwnerOnly(folder), QStringList());

    // Once both the tables and the storage have answered, both have started.
    auto client = openBackend(folder);
    const AuthResponse signedIn = norv::test::wait(client->auth().signInWithPassword(kMina, kMinaPassword));
    const QString avatar = QStringLiteral("avatar_") + signedIn.session->userId();
    EXPECT_EQ(norv::test::wait(client->storage().from(QStringLiteral("avatars")).download(avatar)),
              QByteArray("img"));
    // Covers keys.json too, which the test wrote itself, so tightening must reach files the
    // backend did not create.
    EXPECT_EQ(norv::test::notOwnerOnly(folder), QStringList());
}

}  // namespace
}  // namespace norv::backend
