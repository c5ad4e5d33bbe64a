/*
 * Checks the two readers of a picked file, which may carry its bytes, a path, or neither. Each
 * case goes through both: readPickedFileContent reports a failure as a value, while readPickedFile
 * throws a MessageError with a text for the user. Running them over one table keeps their results
 * in step.
 */
#include "app/common/models/picked_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "platform/state/errors.h"
#include "tests/support/await_task.h"

namespace app::test {
namespace {

using Failure = PickedFileContent::Failure;
using norv::test::wait;

// One reader for every user of a picked file; each words its own failure.
TEST(PickedFile, ReadsTheBytesElseThePathAndTellsWhyItCannot) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString onDisk = dir.filePath(QStringLiteral("a.pdf"));
    {
        // The inner scope closes the file, which flushes the bytes to disk before a reader opens
        // it.
        QFile file(onDisk);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("on disk");
    }
    // A folder exists under its path but has no bytes to read, so a mere check for existence would
    // not be enough to refuse it.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.pdf")));
    const QString missing = dir.filePath(QStringLiteral("gone.pdf"));
    const QString folder = dir.filePath(QStringLiteral("folder.pdf"));

    // For an unreadable file, message is just the start of the expected text; the path is added in
    // the loop.
    struct Case {
        const char* name;
        PickedFile file;
        Failure failure;
        QByteArray content;
        const char* message;  // readPickedFile's
    };
    // Bytes take precedence even when empty: that case pairs them with a missing path, so falling
    // back to the path would turn success into a failure.
    const Case cases[] = {
        {"bytes win over the path", {onDisk, QByteArray("picked"), "a.pdf"}, Failure::none, "picked", ""},
        {"empty bytes are content", {missing, QByteArray(""), "a.pdf"}, Failure::none, "", ""},
        {"the path", {onDisk, std::nullopt, "a.pdf"}, Failure::none, "on disk", ""},
        {"neither",
         {std::nullopt, std::nullopt, "a.pdf"},
         Failure::noData,
         "",
         "파일 데이터를 읽을 수 없습니다"},
        {"a missing file",
         {missing, std::nullopt, "gone.pdf"},
         Failure::unreadable,
         "",
         "파일을 찾을 수 없습니다: "},
        {"a folder",
         {folder, std::nullopt, "folder.pdf"},
         Failure::unreadable,
         "",
         "파일을 찾을 수 없습니다: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PickedFileContent read = wait(readPickedFileContent(c.file));
        EXPECT_EQ(read.failure, c.failure);
        EXPECT_EQ(read.content, c.content);
        // A reason comes with unreadable alone; success and noData leave it empty.
        EXPECT_EQ(read.reason.isEmpty(), c.failure != Failure::unreadable) << read.reason.toStdString();
        // Both ways out check c.failure, so a missing exception fails the test just as an
        // unexpected one does.
        try {
            const QByteArray content = wait(readPickedFile(c.file));
            EXPECT_EQ(c.failure, Failure::none);
            EXPECT_EQ(content, c.content);
        } catch (const norv::MessageError& error) {
            EXPECT_NE(c.failure, Failure::none);
            QString expected = QString::fromUtf8(c.message);
            // Dereferencing the path is valid here because both unreadable cases set one.
            if (c.failure == Failure::unreadable) expected += *c.file.path;
            EXPECT_EQ(error.message(), expected);
        }
    }
}

}  // namespace
}  // namespace app::test
