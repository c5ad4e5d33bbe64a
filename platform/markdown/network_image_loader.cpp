#include "platform/markdown/network_image_loader.h"

#include <QByteArray>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include "platform/async/background.h"
#include "platform/net/http_client.h"

namespace norv::markdown {

namespace {

QImage decode(const QByteArray& bytes) {
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// Reads the picture into `reply`, which the renderer owns: the transfer stops as soon as it is gone.
QCoro::Task<void> fetch(std::shared_ptr<HttpClient> http, QPointer<ImageReply> reply, QUrl url,
                        qsizetype maxBytes) {
    QImage image;
    if (!reply) co_return;
    // The transfer ends with the reply.
    Cancellation cancellation;
    QObject::connect(reply.data(), &QObject::destroyed, [cancellation]() mutable { cancellation.cancel(); });
    try {
        // A picture is a download: a host that drips it ends at the floor rate, not at the overall limit.
        HttpStreamOptions options = HttpStreamOptions::of(ReplyKind::Download);
        options.headTimeout = NetworkImageLoader::kHeadTimeout;
        options.idleTimeout = NetworkImageLoader::kIdleTimeout;
        // A picture whatever its size: the loop below stops at the loader's own limit first.
        options.bodyLimit = maxBytes + 1;
        options.cancellation = cancellation;
        auto opening = http->openStream("GET", url, {}, {}, options);
        std::unique_ptr<HttpStream> stream = co_await opening;
        const qint64 total = stream->headers().value("content-length").toLongLong();
        if (reply && stream->ok() && NetworkImageLoader::fetchable(stream->url()) && total <= maxBytes) {
            QByteArray bytes;
            bool over = false;
            while (reply) {
                auto reading = stream->read();
                const QByteArray chunk = co_await reading;
                if (chunk.isEmpty()) break;
                bytes += chunk;
                if (bytes.size() > maxBytes) {
                    over = true;
                    break;
                }
                if (reply) emit reply->progress(bytes.size(), total > 0 ? total : -1);
            }
            stream->close();
            if (reply && !over) {
                auto decoding = runInBackground([bytes = std::move(bytes)] { return decode(bytes); });
                image = co_await decoding;
            }
        }
    } catch (const HttpError&) {
    }
    if (reply) emit reply->finished(image);
}

}  // namespace

NetworkImageLoader::NetworkImageLoader(qsizetype maxBytes)
    : maxBytes_(maxBytes), http_(std::make_shared<HttpClient>(ReplyKind::Download)) {
    http_->setFollowRedirects(true);
}

NetworkImageLoader::~NetworkImageLoader() = default;

bool NetworkImageLoader::fetchable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

ImageReply* NetworkImageLoader::load(const QUrl& url) {
    auto* reply = new ImageReply;
    if (!fetchable(url)) {
        // Finished on a later turn, once the renderer listens.
        QTimer::singleShot(0, reply, [reply] { emit reply->finished(QImage()); });
        return reply;
    }
    // Started on a later turn too: the renderer connects to the reply after load() returns.
    QTimer::singleShot(0, reply, [http = http_, reply, url, maxBytes = maxBytes_] {
        fetch(http, QPointer<ImageReply>(reply), url, maxBytes);
    });
    return reply;
}

}  // namespace norv::markdown
