#include "host/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstring>
#include <future>

#include "tests/support/wait.h"

namespace norv::host::test {
namespace {

using Claim = SingleInstance::Claim;

const QString kLink = QStringLiteral("https://release.example/norvendale-release/reset-password?code=abc");

// What a later start does, on a thread of its own (the first start answers on this thread's event loop):
// claims, finds the first one running, hands `message` over. Empty when it found no first start.
std::optional<bool> laterStart(const QString& folder, const QString& identity, const QString& message) {
    auto start = std::async(std::launch::async, [=]() -> std::optional<bool> {
        SingleInstance later(folder, identity);
        if (later.claim() != Claim::Running) return std::nullopt;
        return later.handOver(message);
    });
    EXPECT_TRUE(norv::test::waitUntil(
        [&] { return start.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return start.get();
}

// Sends raw bytes as a peer would and waits until the first start has dealt with them.
void sendRaw(const QString& serverName, const QByteArray& bytes) {
    auto peer = std::async(std::launch::async, [=] {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        if (!socket.waitForConnected(5000)) return;
        socket.write(bytes);
        socket.waitForBytesWritten(5000);
        // The first start hangs up once it has dealt with them.
        socket.waitForDisconnected(5000);
    });
    EXPECT_TRUE(norv::test::waitUntil(
        [&] { return peer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
}

QString socketPath(const QString& serverName) {
    return QDir(QDir::tempPath()).filePath(serverName);
}

TEST(SingleInstance, ALaterStartHandsItsMessageToTheFirst) {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("backend"));
    SingleInstance first(folder, QStringLiteral("embedded"));
    ASSERT_EQ(first.claim(), Claim::First);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    EXPECT_TRUE(QFile::exists(first.lockFilePath()));

    // Reachable by its owner only.
    const QFileInfo socket(socketPath(first.serverName()));
    ASSERT_TRUE(socket.exists());
    EXPECT_EQ(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());

    EXPECT_EQ(laterStart(folder, QStringLiteral("embedded"), kLink), true);
    // The same folder named through another path is the same instance.
    EXPECT_EQ(laterStart(folder + QStringLiteral("/../backend/"), QStringLiteral("embedded"), QString()),
              true);
    ASSERT_TRUE(norv::test::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0][0].toString(), kLink);
    EXPECT_EQ(received[1][0].toString(), QString());
}

TEST(SingleInstance, AMessageThatIsNotOneLineOfTextIsDropped) {
    QTemporaryDir dir;
    SingleInstance first(dir.path(), QStringLiteral("embedded"));
    ASSERT_EQ(first.claim(), Claim::First);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    const struct {
        const char* name;
        QByteArray bytes;
    } dropped[] = {
        {"too long", QByteArray(SingleInstance::kMaxMessageBytes + 10, 'a') + '\n'},
        {"not UTF-8", QByteArray("https://release.example/\xff\xfe\n")},
        {"control character", QByteArray("https://release.example/a\rb\n")},
    };
    for (const auto& c : dropped) {
        SCOPED_TRACE(c.name);
        sendRaw(first.serverName(), c.bytes);
    }
    // A good one after them is still taken, and is the only one.
    EXPECT_EQ(laterStart(dir.path(), QStringLiteral("embedded"), kLink), true);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !received.isEmpty(); }));
    ASSERT_TRUE(norv::test::flushEvents());
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received[0][0].toString(), kLink);
}

TEST(SingleInstance, DifferentFoldersAndIdentitiesDoNotMeet) {
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one"));
    const QString two = dir.filePath(QStringLiteral("two"));
    SingleInstance first(one, QStringLiteral("embedded"));
    SingleInstance second(two, QStringLiteral("embedded"));
    SingleInstance hosted(one, QStringLiteral("https://project.example"));
    ASSERT_EQ(first.claim(), Claim::First);
    ASSERT_EQ(second.claim(), Claim::First);
    EXPECT_NE(first.serverName(), second.serverName());
    EXPECT_NE(first.serverName(), hosted.serverName());
    QSignalSpy toFirst(&first, &SingleInstance::messageReceived);
    QSignalSpy toSecond(&second, &SingleInstance::messageReceived);

    EXPECT_EQ(laterStart(two, QStringLiteral("embedded"), kLink), true);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !toSecond.isEmpty(); }));
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(toFirst.isEmpty());
}

// A first start that crashed leaves its lock (naming a process that is gone) and its socket behind; the
// next start is the first one and is reached through a socket of its own.
TEST(SingleInstance, ALockAndSocketLeftByACrashAreTakenOver) {
    QTemporaryDir dir;
    SingleInstance first(dir.path(), QStringLiteral("embedded"));

    QProcess gone;
    gone.start(QStringLiteral("true"), {});
    ASSERT_TRUE(gone.waitForStarted(10000));
    const qint64 gonePid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(10000));
    // A lock as a live process writes it, but naming a process that is gone.
    QByteArray content;
    {
        QLockFile live(dir.filePath(QStringLiteral("live.lock")));
        ASSERT_TRUE(live.tryLock(0));
        QFile written(dir.filePath(QStringLiteral("live.lock")));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        content = written.readAll();
    }
    content = QByteArray::number(gonePid) + content.mid(content.indexOf('\n'));
    QFile lock(first.lockFilePath());
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    lock.close();
    // A socket bound and never unlinked, as a killed process leaves it.
    const QByteArray path = QFile::encodeName(socketPath(first.serverName()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), qsizetype(sizeof(address.sun_path)));
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(QFile::decodeName(path)));

    ASSERT_EQ(first.claim(), Claim::First);
    QSignalSpy received(&first, &SingleInstance::messageReceived);
    EXPECT_EQ(laterStart(dir.path(), QStringLiteral("embedded"), kLink), true);
    ASSERT_TRUE(norv::test::waitUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received[0][0].toString(), kLink);
}

}  // namespace
}  // namespace norv::host::test
