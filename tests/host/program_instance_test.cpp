#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "host/instance_place.h"
#include "host/single_instance.h"
#include "tests/support/program_copy.h"
#include "tests/support/wait.h"

namespace norv::host::test {
namespace {

const QString kProgramLink =
    QStringLiteral("https://release.example/norvendale-release/reset-password?code=abc");

// The program itself, copied into a temporary folder with an environment file of its own that keeps the
// backend there, and the user's folders pointed there too.
class ProgramInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        program = norv::test::installProgramCopy(dir.path(), backendFolder());
        ASSERT_FALSE(program.isEmpty());
        const QString env = dir.filePath(QStringLiteral(".env"));
        place = instancePlace(env);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->folder, backendFolder());
    }

    QString backendFolder() const { return dir.filePath(QStringLiteral("backend")); }
    QString desktopEntry() const {
        return dir.filePath(QStringLiteral("data/applications/norvendale.desktop"));
    }

    // Starts the program; the caller's event loop keeps running meanwhile, as the first start's must.
    std::unique_ptr<QProcess> start(const QStringList& arguments) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::ForwardedChannels);
        process->start(program, arguments);
        return process;
    }

    // Runs a later start to its end and gives its exit status.
    int runToEnd(const QStringList& arguments) {
        auto process = start(arguments);
        EXPECT_TRUE(norv::test::waitUntil([&] { return process->state() == QProcess::NotRunning; }));
        EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
        return process->exitCode();
    }

    QTemporaryDir dir;
    QString program;
    std::optional<InstancePlace> place;
};

TEST_F(ProgramInstanceTest, ALaterStartHandsItsLinkToTheRunningOneAndEnds) {
    SingleInstance running(place->folder, place->identity);
    ASSERT_EQ(running.claim(), SingleInstance::Claim::First);
    QSignalSpy received(&running, &SingleInstance::messageReceived);
    const struct {
        QStringList arguments;
        QString message;
    } cases[] = {
        {{kProgramLink, QStringLiteral("ignored")}, kProgramLink},
        // Started again from the menu: the running one only comes to the front.
        {{}, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        received.clear();
        EXPECT_EQ(runToEnd(c.arguments), 0);
        ASSERT_TRUE(norv::test::waitUntil([&] { return !received.isEmpty(); }));
        EXPECT_EQ(received[0][0].toString(), c.message);
    }
    // It ended before it touched the data folder or the user's menus.
    EXPECT_FALSE(QFile::exists(QDir(backendFolder()).filePath(QStringLiteral("norvendale.sqlite3"))));
    EXPECT_FALSE(QFile::exists(desktopEntry()));
}

// The first start puts itself into the menus; killed, it leaves its lock and socket behind, and neither
// keeps the next start from being the first one.
TEST_F(ProgramInstanceTest, AKilledFirstStartDoesNotStopTheNext) {
    SingleInstance probe(place->folder, place->identity);
    const QString socket = QDir(QDir::tempPath()).filePath(probe.serverName());
    auto first = start({});
    ASSERT_TRUE(
        norv::test::waitUntil([&] { return QFile::exists(socket) && QFile::exists(desktopEntry()); }));
    QFile entry(desktopEntry());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(entry.readAll()).contains(QStringLiteral("\nExec=") + program + " %u\n"));
    EXPECT_TRUE(
        QFile::exists(dir.filePath(QStringLiteral("data/icons/hicolor/256x256/apps/norvendale.png"))));

    first->kill();
    ASSERT_TRUE(first->waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(probe.lockFilePath()));
    EXPECT_TRUE(QFile::exists(socket));

    SingleInstance next(place->folder, place->identity);
    ASSERT_EQ(next.claim(), SingleInstance::Claim::First);
    QSignalSpy received(&next, &SingleInstance::messageReceived);
    EXPECT_EQ(runToEnd({kProgramLink}), 0);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received[0][0].toString(), kProgramLink);
}

}  // namespace
}  // namespace norv::host::test
