#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "tests/support/program_copy.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

// The program loads a drawing page ahead; tests run as root in containers, where the engine's sandbox
// refuses to start.
const bool programSandboxOff = qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

// The program itself on a data folder of its own, driven through its test commands (NORV_TEST_DRIVER): one
// command a line on its input, one answer a line on its output.
class CrashedProgram {
public:
    CrashedProgram(const QString& folder, const QString& program) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NORV_TEST_DRIVER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           QDir(folder).filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QDir(folder).filePath(QStringLiteral("data")));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, {});
    }

    ~CrashedProgram() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(10000);
    }

    // Sends `command` and gives the answer line (escaped line breaks as "\n"), or "" when none came.
    QString ask(const QString& command) {
        process_.write((command + QStringLiteral("\n")).toUtf8());
        QString line;
        const bool answered = norv::test::waitUntil(
            [&] {
                // Everything else the program prints goes before its answer.
                while (process_.canReadLine()) {
                    const QString next = QString::fromUtf8(process_.readLine()).trimmed();
                    if (kAnswers.contains(next.section(QLatin1Char(' '), 0, 0))) {
                        line = next;
                        return true;
                    }
                }
                return false;
            },
            60000);
        return answered ? line : QString();
    }

    void killHard() {
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }
    bool crashed() const { return process_.exitStatus() == QProcess::CrashExit; }

private:
    inline static const QStringList kAnswers{QStringLiteral("ok"),     QStringLiteral("error"),
                                             QStringLiteral("copy"),   QStringLiteral("dialog"),
                                             QStringLiteral("editor"), QStringLiteral("stored")};
    QProcess process_;
};

// The preferences file as the program left it in its configuration folder.
QByteArray preferencesOnDisk(const QString& configFolder) {
    QDirIterator files(configFolder, {QStringLiteral("preferences.json")}, QDir::Files,
                       QDirIterator::Subdirectories);
    if (!files.hasNext()) return {};
    QFile file(files.next());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Killed while a note is being edited, the program offers the edits of its last temporary copy back at the
// next start, and the stored note keeps what was saved before.
TEST(NoteCrashRecoveryTest, EditsUpToTheLastCopySurviveAKill) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program =
        norv::test::installProgramCopy(dir.path(), dir.filePath(QStringLiteral("backend")));
    ASSERT_FALSE(program.isEmpty());

    QString noteId;
    QString copied;  // the text of the last copy
    QString stored;  // the stored note's answer when the program was killed
    {
        CrashedProgram first(dir.path(), program);
        ASSERT_EQ(first.ask(QStringLiteral("account ann@example.com password-1234")),
                  QStringLiteral("ok account"));
        const QString created = first.ask(QStringLiteral("note Diary"));
        ASSERT_TRUE(created.startsWith(QStringLiteral("ok note "))) << created.toStdString();
        noteId = created.section(QLatin1Char(' '), 2);
        ASSERT_EQ(first.ask(QStringLiteral("open ") + noteId), QStringLiteral("ok open"));
        // Saved: the row holds this.
        ASSERT_EQ(first.ask(QStringLiteral("type  kept")), QStringLiteral("ok type"));
        ASSERT_EQ(first.ask(QStringLiteral("save")), QStringLiteral("ok save"));
        // Typed and copied once the 3 s debounce has passed, but not saved. Another window taking the focus
        // saves the note (the program turning inactive); then the words typed next are the ones to lose.
        QString typed = QStringLiteral("Diary kept");
        for (int attempt = 0; attempt < 3 && copied.isEmpty(); ++attempt) {
            const QString word = QStringLiteral("copied%1").arg(attempt);
            ASSERT_EQ(first.ask(QStringLiteral("type  ") + word), QStringLiteral("ok type"));
            typed += QStringLiteral(" ") + word;
            // On disk once its last entry, the title, is.
            ASSERT_TRUE(norv::test::waitUntil(
                [&] {
                    const QByteArray onDisk = preferencesOnDisk(dir.filePath(QStringLiteral("config")));
                    return onDisk.contains(word.toUtf8()) &&
                           onDisk.contains(
                               (QStringLiteral("temp_note_") + noteId + QStringLiteral("_title")).toUtf8());
                },
                30000));
            stored = first.ask(QStringLiteral("stored ") + noteId);
            if (!stored.contains(word)) copied = typed;
        }
        ASSERT_FALSE(copied.isEmpty()) << "every copy was saved at once";
        // Typed after the last copy: this is what a kill may take.
        ASSERT_EQ(first.ask(QStringLiteral("type  lost")), QStringLiteral("ok type"));
        first.killHard();
        EXPECT_TRUE(first.crashed());
    }

    CrashedProgram second(dir.path(), program);
    ASSERT_EQ(second.ask(QStringLiteral("account ann@example.com password-1234")),
              QStringLiteral("ok account"));
    const QString dialog = second.ask(QStringLiteral("dialog"));
    EXPECT_TRUE(dialog.startsWith(QStringLiteral("dialog 노트: Diary kept"))) << dialog.toStdString();
    EXPECT_TRUE(dialog.endsWith(QStringLiteral("|저장되지 않은 변경사항이 있습니다.\\n복구하시겠습니까?")));
    EXPECT_TRUE(dialog.contains(QStringLiteral("|마지막 임시 저장: ")));
    EXPECT_EQ(second.ask(QStringLiteral("restore")),
              QStringLiteral("editor ") + copied + QStringLiteral("\\n"));
    // The restored edits are stored at once; then the copy goes.
    EXPECT_TRUE(norv::test::waitUntil([&] {
        return second.ask(QStringLiteral("stored ") + noteId) ==
               QStringLiteral("stored ") + copied + QStringLiteral("\\n");
    }));
    EXPECT_TRUE(norv::test::waitUntil(
        [&] { return second.ask(QStringLiteral("copy ") + noteId) == QStringLiteral("copy none"); }));
}

// The milliseconds of the last "t<ms>" word the steady typing left in `text`, or -1.
qint64 lastTypedAt(const QString& text) {
    const qsizetype at = text.lastIndexOf(QStringLiteral(" t"));
    if (at < 0) return -1;
    QString digits;
    for (qsizetype i = at + 2; i < text.size() && text.at(i).isDigit(); ++i) digits += text.at(i);
    bool ok = false;
    const qint64 ms = digits.toLongLong(&ok);
    return ok ? ms : -1;
}

// Killed in the middle of steady typing, never pausing for the debounce, the program offers back all but
// at most the last second of it.
TEST(NoteCrashRecoveryTest, SteadyTypingLosesAtMostItsLastSecondToAKill) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program =
        norv::test::installProgramCopy(dir.path(), dir.filePath(QStringLiteral("backend")));
    ASSERT_FALSE(program.isEmpty());

    qint64 typedUntil = -1;  // the last word on screen just before the kill
    {
        CrashedProgram first(dir.path(), program);
        ASSERT_EQ(first.ask(QStringLiteral("account ann@example.com password-1234")),
                  QStringLiteral("ok account"));
        const QString created = first.ask(QStringLiteral("note Diary"));
        ASSERT_TRUE(created.startsWith(QStringLiteral("ok note "))) << created.toStdString();
        const QString noteId = created.section(QLatin1Char(' '), 2);
        ASSERT_EQ(first.ask(QStringLiteral("open ") + noteId), QStringLiteral("ok open"));
        // A word every 100 ms, for four seconds and more.
        ASSERT_EQ(first.ask(QStringLiteral("steady 100")), QStringLiteral("ok steady"));
        ASSERT_TRUE(norv::test::waitUntil(
            [&] { return lastTypedAt(first.ask(QStringLiteral("shown"))) >= 4000; }, 60000));
        typedUntil = lastTypedAt(first.ask(QStringLiteral("shown")));
        first.killHard();
        EXPECT_TRUE(first.crashed());
    }

    CrashedProgram second(dir.path(), program);
    ASSERT_EQ(second.ask(QStringLiteral("account ann@example.com password-1234")),
              QStringLiteral("ok account"));
    const QString dialog = second.ask(QStringLiteral("dialog"));
    ASSERT_TRUE(dialog.startsWith(QStringLiteral("dialog 노트: Diary"))) << dialog.toStdString();
    const qint64 recovered = lastTypedAt(second.ask(QStringLiteral("restore")));
    ASSERT_GE(recovered, 0);
    const qint64 lost = typedUntil - recovered;
    std::printf(
        "typing lost to the kill: %lld ms (last word on screen at %lld ms, recovered up to %lld ms)\n",
        static_cast<long long>(lost), static_cast<long long>(typedUntil), static_cast<long long>(recovered));
    // A second, one word's interval, and the time the copy takes to reach the disk.
    EXPECT_LE(lost, 1000 + 100 + 400);
}

}  // namespace
}  // namespace app::test
