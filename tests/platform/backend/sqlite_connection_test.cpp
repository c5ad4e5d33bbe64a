#include "platform/backend/embedded/sqlite_connection.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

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

}  // namespace
}  // namespace norv::test
