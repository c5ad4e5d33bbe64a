// The chat backend's client against answers that do not end well, beside ordinary ones: a loopback server
// thread sends each answer as fast as the client takes it, and for a fixed window (or until the stream
// ends) the bench records the client process's peak resident memory above its start, the GUI thread's
// longest stall (a 5 ms timer's longest gap), what the server got sent, and what the reader saw.
// Inputs: a short ordinary answer; an answer of 64 MB of text events; an event line that never ends; a
// short error body and a 64 MB one. Each case runs in a process of its own, so that peaks do not mix.
//
//   chat_stream_bench [--window-ms N]   every case
//   chat_stream_bench --case NAME       one case

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#include "app/common/services/chat_service.h"
#include "bench/peak_memory.h"

namespace {

// One connection's answer: the bytes to send next, empty once the answer ends.
using Body = std::function<QByteArray()>;

struct Case {
    const char* name;
    const char* what;
    QByteArray head;
    std::function<Body()> body;
};

QByteArray deltaEvent(const QByteArray& text) {
    return R"(data: {"type":"delta","data":")" + text + "\"}\n\n";
}

// `total` bytes made of `piece`, then `tail`.
Body repeated(QByteArray piece, qint64 total, QByteArray tail = {}) {
    auto sent = std::make_shared<qint64>(0);
    auto tailSent = std::make_shared<bool>(false);
    return [=]() -> QByteArray {
        if (*sent < total) {
            *sent += piece.size();
            return piece;
        }
        if (!*tailSent && !tail.isEmpty()) {
            *tailSent = true;
            return tail;
        }
        return {};
    };
}

const QByteArray kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n";

QByteArray errorHead(qint64 length) {
    return "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain\r\nConnection: close\r\n"
           "Content-Length: " +
           QByteArray::number(length) + "\r\n\r\n";
}

QList<Case> cases() {
    QByteArray kilo;
    while (kilo.size() < 1024) kilo += "chunk of text ";
    kilo.truncate(1024);
    const qint64 large = 64LL * 1024 * 1024;
    return {
        {"answer-ordinary", "4 KB answer in 16 events", kStreamHead,
         [] { return repeated(deltaEvent(QByteArray(256, 'o')), 4096, "data: [DONE]\n\n"); }},
        {"answer-64MB", "64 MB answer in 1 KB events", kStreamHead,
         [kilo, large] { return repeated(deltaEvent(kilo), large, "data: [DONE]\n\n"); }},
        {"line-endless", "an event line that never ends (up to 1 GB)", kStreamHead,
         [] {
             auto first = std::make_shared<bool>(true);
             auto rest = repeated(QByteArray(64 * 1024, 'a'), 1024LL * 1024 * 1024);
             return Body([first, rest]() -> QByteArray {
                 if (std::exchange(*first, false)) return R"(data: {"type":"delta","data":")";
                 return rest();
             });
         }},
        {"error-ordinary", "500 with a 100-byte body", errorHead(100),
         [] { return repeated(QByteArray(100, 'e'), 100); }},
        {"error-64MB", "500 with a 64 MB body", errorHead(large),
         [large] { return repeated(QByteArray(64 * 1024, 'e'), large); }},
    };
}

// A blocking loopback server on a thread of its own: one connection, one answer.
class Server {
public:
    explicit Server(const Case& c) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 1);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, head = c.head, body = c.body()] { serve(head, body); });
    }
    ~Server() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (client_ >= 0) ::shutdown(client_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        if (client_ >= 0) ::close(client_);
    }
    quint16 port() const { return port_; }
    qint64 sent() const { return sent_; }

private:
    void serve(const QByteArray& head, const Body& body) {
        client_ = ::accept(fd_, nullptr, nullptr);
        if (client_ < 0) return;
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(client_, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            request.append(buffer, n);
        }
        if (!sendAll(head)) return;
        for (QByteArray bytes = body(); !bytes.isEmpty() && !stop_; bytes = body())
            if (!sendAll(bytes)) return;
        ::shutdown(client_, SHUT_WR);
    }
    bool sendAll(const QByteArray& bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n =
                ::send(client_, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0) return false;
            at += n;
            sent_ += n;
        }
        return true;
    }

    int fd_ = -1;
    int client_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<qint64> sent_{0};
    std::thread thread_;
};

struct Seen {
    int items = 0;
    qint64 contentChars = 0;
    QString error;
    bool done = false;
};

QCoro::Task<> readAll(QCoro::AsyncGenerator<app::StreamedResponseData> stream, Seen* seen) {
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        ++seen->items;
        const app::StreamedResponseData& item = *it;
        if (item.content) seen->contentChars += item.content->size();
        if (item.error) seen->error = *item.error;
        co_await ++it;
    }
    seen->done = true;
    QCoreApplication::quit();
}

int runCase(const QString& name, int windowMs) {
    for (const Case& c : cases()) {
        if (name != QLatin1String(c.name)) continue;
        Server server(c);
        const qint64 baseKb = peakRssKb();
        app::ChatService service(QStringLiteral("http://127.0.0.1:%1").arg(server.port()));
        Seen seen;
        QElapsedTimer sinceTick, total;
        double longestStallMs = 0;
        QTimer meter;
        meter.setInterval(5);
        QObject::connect(&meter, &QTimer::timeout, [&] {
            longestStallMs = std::max(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.restart();
        });
        sinceTick.start();
        total.start();
        meter.start();
        QTimer::singleShot(windowMs, [] { QCoreApplication::quit(); });
        auto task = readAll(
            service.sendMessageStream(QStringLiteral("sk-bench"), QStringLiteral("c"), QStringLiteral("m"),
                                      QStringLiteral("Qwen3"), QStringLiteral("u")),
            &seen);
        QCoreApplication::exec();
        meter.stop();
        std::printf(
            "%-16s %-44s peak +%7.1f MB  stall %7.1f ms  sent %8.1f MB  %s in %6lld ms  items %6d  "
            "text %9lld  error %lld chars%s%s\n",
            c.name, c.what, (peakRssKb() - baseKb) / 1024.0, longestStallMs,
            server.sent() / (1024.0 * 1024.0), seen.done ? "ended" : "open ", total.elapsed(), seen.items,
            seen.contentChars, qint64(seen.error.size()), seen.error.isEmpty() ? "" : ": ",
            seen.error.left(70).toUtf8().constData());
        std::fflush(stdout);
        std::_Exit(0);  // the window may end with the stream open: no orderly teardown is measured
    }
    std::fprintf(stderr, "unknown case\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("case"), QStringLiteral("One case."), QStringLiteral("name")});
    parser.addOption({QStringLiteral("window-ms"), QStringLiteral("Longest run of a case."),
                      QStringLiteral("ms"), QStringLiteral("5000")});
    parser.process(application);
    const int windowMs = parser.value(QStringLiteral("window-ms")).toInt();
    if (parser.isSet(QStringLiteral("case"))) return runCase(parser.value(QStringLiteral("case")), windowMs);
    for (const Case& c : cases()) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--case"), QLatin1String(c.name), QStringLiteral("--window-ms"),
                     QString::number(windowMs)});
        child.waitForFinished(-1);
    }
    return 0;
}
