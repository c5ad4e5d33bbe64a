/*
 * Checks how names given by a page become paths on disk, and which URLs a page may request.
 * safeFileName reduces a name to its last component, pathInside joins that to a folder, and
 * writeFileInside writes the bytes there and answers the path. The last test covers
 * RequestGuard::allows, a decision on the URL alone that needs no engine or network.
 */
#include "platform/web/file_names.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <stdexcept>

#include "platform/web/app_scheme.h"
#include "platform/web/engine/request_guard.h"
#include "tests/support/await_task.h"

namespace norv::web {
namespace {

TEST(SafeFileName, KeepsOnlyTheLastComponent) {
    const struct {
        const char* given;
        const char* expected;
    } cases[] = {
        {"excalidraw.png", "excalidraw.png"},
        {"../x.txt", "x.txt"},
        {"../../etc/passwd", "passwd"},
        {"a/b/c.svg", "c.svg"},
        {"..\\..\\x.txt", "x.txt"},
        {"/abs/path/y.json", "y.json"},
        {"..", "download"},
        {".", "download"},
        {"dir/", "download"},
        {"", "download"},
        {"  ", "download"},
        {"bad\nname.txt", "badname.txt"},
        {"그림 1.png", "그림 1.png"},
    };
    // Backslashes separate components as slashes do, and control characters are dropped. When
    // nothing usable remains, as with "dir/" or "..", the name becomes "download".
    for (const auto& c : cases) {
        EXPECT_EQ(safeFileName(QString::fromUtf8(c.given)), QString::fromUtf8(c.expected)) << c.given;
    }
    // A second argument replaces "download" as the name to fall back on.
    EXPECT_EQ(safeFileName(QStringLiteral("../"), QStringLiteral("excalidraw-file")),
              QStringLiteral("excalidraw-file"));
    EXPECT_EQ(pathInside(QStringLiteral("/tmp/chosen"), QStringLiteral("../x.txt")),
              QStringLiteral("/tmp/chosen/x.txt"));
}

TEST(WriteFileInside, WritesUnderTheSafeNameAndReplacesAnEarlierFile) {
    // The chosen folder lies one level inside `outer`, so a write that followed "../x.png" would
    // land in `outer`, where the test can look for it.
    QTemporaryDir outer;
    const QString chosen = QDir(outer.path()).filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    const struct {
        const char* name;
        QByteArray bytes;
    } writes[] = {{"../x.png", "first"}, {"sub/x.png", "second"}};
    // Both names reduce to x.png. Reading "second" after the second write shows that the earlier
    // file was replaced and no "sub" folder was used.
    for (const auto& w : writes) {
        const QString path = norv::test::wait(writeFileInside(chosen, QString::fromUtf8(w.name), w.bytes));
        EXPECT_EQ(path, QDir(chosen).filePath(QStringLiteral("x.png"))) << w.name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), w.bytes) << w.name;
    }
    EXPECT_FALSE(QFile::exists(QDir(outer.path()).filePath(QStringLiteral("x.png"))));
    // A missing target folder is an error and is not created on the way.
    EXPECT_THROW(norv::test::wait(writeFileInside(QDir(outer.path()).filePath(QStringLiteral("missing")),
                                                  QStringLiteral("x.png"), "bytes")),
                 std::runtime_error);
}

TEST(RequestGuard, AllowsOnlyTheApplicationOriginAndLocalUrls) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"norv-app://app/excalidraw/index.html", true},
        {"data:text/plain;base64,aGk=", true},
        {"blob:norv-app://app/0d3c", true},
        {"about:blank", true},
        {"http://example.invalid/", false},
        {"https://127.0.0.1/", false},
        {"wss://example.invalid/socket", false},
        {"file:///etc/passwd", false},
        {"norv-app://other/index.html", false},
        {"norv-app://app:8080/index.html", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RequestGuard::allows(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
    }
}

}  // namespace
}  // namespace norv::web
