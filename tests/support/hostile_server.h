#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <memory>
#include <utility>

#include "tests/support/case_name.h"
#include "tests/support/fake_http_server.h"

namespace norv::test {

// A server at its worst, as the limits of a client must meet it.
enum class Hostility {
    EndlessBody,       // status 200 and a body that never ends
    EndlessErrorBody,  // status 500 and a body that never ends
    Drip,              // status 200 and one byte of the body at a time, never ending
    Silent,            // the request is taken and never answered
};

inline const char* nameOf(Hostility how) {
    switch (how) {
        case Hostility::EndlessBody:
            return "EndlessBody";
        case Hostility::EndlessErrorBody:
            return "EndlessErrorBody";
        case Hostility::Drip:
            return "Drip";
        case Hostility::Silent:
            return "Silent";
    }
    return "";
}

// Answers every request to one route the hostile way, writing `filler` over and over (a byte at a time
// when dripping), and only as fast as the client takes it, so that what the client holds is what it read.
class HostileRoute : public QObject {
public:
    static constexpr int kDripIntervalMs = 100;

    HostileRoute(FakeHttpServer& server, const QByteArray& method, const QString& path, Hostility how,
                 QByteArray filler, QByteArray contentType = "application/json")
        : filler_(std::move(filler)) {
        if (how == Hostility::Silent) {
            FakeHttpServer::Response held;
            held.hold = true;
            server.route(method, path, held);
            return;
        }
        const bool drip = how == Hostility::Drip;
        server.routeStream(
            method, path,
            [this, drip](const FakeHttpServer::Request&,
                         std::shared_ptr<FakeHttpServer::ResponseStream> out) {
                streams_.append(out);
                auto* timer = new QTimer(this);
                timer->setInterval(drip ? kDripIntervalMs : 1);
                QObject::connect(timer, &QTimer::timeout, this, [this, out, drip, timer] {
                    if (!out->isOpen()) {
                        timer->stop();
                        return;
                    }
                    if (drip) {
                        write(*out, QByteArray(1, filler_.at(written_ % filler_.size())));
                        return;
                    }
                    while (out->isOpen() && out->waiting() < kMostWaiting) write(*out, block());
                });
                timer->start();
            },
            how == Hostility::EndlessErrorBody ? 500 : 200, contentType);
    }

    // Bytes of the body written, in all.
    qint64 written() const { return written_; }
    // What may be written past what the client read: the bytes this route keeps waiting, and what the
    // connection's buffers may hold on the way, as large as this system lets a TCP socket's send and receive
    // buffers grow (a client slow to be scheduled lets them grow).
    static qint64 mostOnTheWay() {
        const auto largest = [](const char* path) -> qint64 {
            QFile file(QString::fromLatin1(path));
            if (!file.open(QIODevice::ReadOnly)) return 4 * 1024 * 1024;
            const QList<QByteArray> sizes = file.readAll().simplified().split(' ');
            bool ok = false;
            const qint64 size = sizes.value(2).toLongLong(&ok);
            return ok ? size : 4 * 1024 * 1024;
        };
        return kMostWaiting + 16 * 1024 + largest("/proc/sys/net/ipv4/tcp_wmem") +
               largest("/proc/sys/net/ipv4/tcp_rmem");
    }
    // Every answer started has been dropped by its client.
    bool clientsGone() const {
        for (const auto& stream : streams_)
            if (stream->clientConnected()) return false;
        return true;
    }

private:
    static constexpr qint64 kMostWaiting = 256 * 1024;

    QByteArray block() const {
        QByteArray out;
        while (out.size() < 16 * 1024) out += filler_;
        return out;
    }
    void write(FakeHttpServer::ResponseStream& out, const QByteArray& bytes) {
        out.write(bytes);
        written_ += bytes.size();
    }

    QByteArray filler_;
    qint64 written_ = 0;
    QList<std::shared_ptr<FakeHttpServer::ResponseStream>> streams_;
};

}  // namespace norv::test
