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

// The case-insensitive LIKE folds as QString::toCaseFolded: runs of ASCII (read eight bytes at a
// time) and every BMP character, each against its neighbour and its own folded form.
TEST(SqliteConnectionTest, CaseInsensitiveLikeFoldsEveryCharacterAsQtDoes) {
    QTemporaryDir dir;
    SqliteConnection connection(dir.filePath("data.db"));
    auto escaped = [](const QString& text) {
        QString out;
        for (QChar c : text) {
            if (c == u'\\' || c == u'%' || c == u'_') out += u'\\';
            out += c;
        }
        return out;
    };
    auto ilike = [&](const QString& text, const QString& pattern) {
        SqlParams params;
        const QString t = params.add(text);
        const QString p = params.add(escaped(pattern));
        return connection.scalar(QStringLiteral("SELECT norv_like(%1, %2, 1)").arg(t, p), params).toInt() ==
               1;
    };
    for (char16_t a = 1; a < 0x80; ++a) {
        for (char16_t b = 1; b < 0x80; ++b) {
            const QString text = QString(11, QChar(a)) + QStringLiteral("é");
            const QString pattern = QString(11, QChar(b)) + QStringLiteral("É");
            EXPECT_EQ(ilike(text, pattern),
                      QString(QChar(a)).toCaseFolded() == QString(QChar(b)).toCaseFolded())
                << unsigned(a) << " " << unsigned(b);
        }
    }
    for (char32_t unit = 0x80; unit < 0x10000; ++unit) {
        // Surrogates are refused as parameters; so is the one before U+E000 as a neighbour.
        if (unit >= 0xD800 && unit <= 0xE000) continue;
        const QString one(QChar{char16_t(unit)});
        const QString text = QStringLiteral("Ab") + one + one + QStringLiteral("cD");
        EXPECT_TRUE(ilike(text, text.toCaseFolded())) << unsigned(unit);
        const QString next(QChar{char16_t(unit - 1)});
        EXPECT_EQ(ilike(text, QStringLiteral("ab") + next + next + QStringLiteral("cd")),
                  one.toCaseFolded() == next.toCaseFolded())
            << unsigned(unit);
    }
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
