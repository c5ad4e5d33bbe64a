#include "platform/backend/embedded/sqlite_connection.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QTemporaryDir>

#include "platform/backend/backend_error.h"
#include "tests/support/qt_printers.h"

namespace norv::test {
namespace {

using backend::embedded::SqliteConnection;
using backend::embedded::SqlParams;

TEST(SqliteConnectionTest, PlaceholdersBindTheirOwnValuesInAnyOrderAndAnyNumberOfTimes) {
    QTemporaryDir dir;
    SqliteConnection connection(dir.filePath("data.db"));
    SqlParams params;
    const QString a = params.add("a");
    const QString b = params.add(QVariant());
    const QString user = params.shared("uid", "u");
    EXPECT_EQ(params.shared("uid", "other"), user);
    const QString c = params.add(qint64(7));
    // Text in quotes is not a placeholder, even when it looks like one.
    const QString sql = QStringLiteral(
                            "SELECT %1 || '?1' || coalesce(%2, 'null') || %3 || \"x\" || %1 || %4 || %3 "
                            "FROM (SELECT 'q' AS \"x?2\", 'y' AS \"x\")")
                            .arg(c, b, user, a);
    EXPECT_EQ(connection.scalar(sql, params).toString(), QStringLiteral("7?1nulluy7au"));
}

TEST(SqliteConnectionTest, ASetupThatFailsAfterOpeningClosesTheDatabase) {
    QTemporaryDir dir;
    // Opened and closed once first, so that what SQLite sets up for the whole process is not counted.
    { SqliteConnection warmUp(dir.filePath("warm.db")); }
    // The journal cannot be made where a folder stands in its way, so switching to it fails.
    const QString file = dir.filePath("data.db");
    ASSERT_TRUE(QDir().mkpath(file + "-wal"));
    const sqlite3_int64 before = sqlite3_memory_used();
    EXPECT_THROW(SqliteConnection connection(file), backend::BackendError);
    EXPECT_EQ(sqlite3_memory_used(), before);
}

}  // namespace
}  // namespace norv::test
