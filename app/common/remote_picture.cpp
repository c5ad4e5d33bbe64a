#include "app/common/remote_picture.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include "platform/async/background.h"
#include "platform/net/http_client.h"

namespace app {

namespace {

// The largest side, in device pixels, another user's avatar is decoded at: the largest avatar drawn is 160
// pixels wide, and the picture behind its address may be of any size.
constexpr int kMostOutsidePictureSide = 512;

bool larger(QSize size, QSize fitInto) {
    return !fitInto.isEmpty() && (size.width() > fitInto.width() || size.height() > fitInto.height());
}

QImage decode(const QByteArray& bytes, QSize fitInto) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Told the size before it decodes, the reader never holds the whole of a larger picture (a JPEG or PNG
    // is read at that size); a picture's pixels may take far more than its bytes.
    const QSize full = reader.size();
    if (full.isValid() && larger(full, fitInto))
        reader.setScaledSize(full.scaled(fitInto, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    // A reader that could not tell the size first.
    if (!image.isNull() && larger(image.size(), fitInto))
        image = image.scaled(fitInto, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<void> deliverPicture(std::shared_ptr<norv::HttpClient> http, QPointer<QObject> context,
                                 QString url, std::function<void(std::optional<QPixmap>)> done,
                                 PictureOrigin origin, QSize fitInto) {
    auto fetching = fetchImage(std::move(http), std::move(url), origin, fitInto);
    const QImage image = co_await fetching;
    if (!context) co_return;
    // A pixmap belongs to the GUI thread: only the decoding ran in the background.
    if (image.isNull())
        done(std::nullopt);
    else
        done(QPixmap::fromImage(image));
}

// Every RemotePicture alive, for pictureChanged(); all of them live on the GUI thread.
QList<RemotePicture*>& livePictures() {
    static QList<RemotePicture*> pictures;
    return pictures;
}

}  // namespace

std::shared_ptr<norv::HttpClient> makePictureClient() {
    auto http = std::make_shared<norv::HttpClient>(norv::ReplyKind::Json);
    http->setFollowRedirects(true);
    http->setBodyLimit(kMaxPictureBytes);
    return http;
}

QCoro::Task<QImage> fetchImage(std::shared_ptr<norv::HttpClient> http, QString url, PictureOrigin origin,
                               QSize fitInto) {
    if (origin == PictureOrigin::Outside) {
        const QSize most(kMostOutsidePictureSide, kMostOutsidePictureSide);
        fitInto = fitInto.isEmpty() ? most : fitInto.boundedTo(most);
    }
    const QUrl location(url);
    // Another user's address naming a file here (file:///dev/zero) is refused, not read.
    if (location.isLocalFile() && origin == PictureOrigin::Any) {
        auto reading = norv::runInBackground([path = location.toLocalFile(), fitInto] {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) return QImage();
            const QByteArray bytes = file.read(kMaxPictureBytes + 1);
            return bytes.size() > kMaxPictureBytes ? QImage() : decode(bytes, fitInto);
        });
        co_return co_await reading;
    }
    // The network manager also reads data:, qrc: and other addresses of its own; a picture is fetched only
    // over HTTP. (Redirects elsewhere are refused by the client's redirect policy.)
    const QString scheme = location.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) co_return QImage();
    norv::HttpResponse response;
    try {
        auto getting = http->get(location);
        response = co_await getting;
    } catch (const norv::HttpError&) {
        co_return QImage();
    }
    if (!response.ok()) co_return QImage();
    auto decoding =
        norv::runInBackground([bytes = response.body, fitInto] { return decode(bytes, fitInto); });
    co_return co_await decoding;
}

void fetchPicture(std::shared_ptr<norv::HttpClient> http, QObject* context, const QString& url,
                  std::function<void(std::optional<QPixmap>)> done, PictureOrigin origin, QSize fitInto) {
    deliverPicture(std::move(http), context, url, std::move(done), origin, fitInto);
}

RemotePicture::RemotePicture(QObject* parent, Show show, PictureOrigin origin)
    : QObject(parent), show_(std::move(show)), origin_(origin), http_(makePictureClient()) {
    livePictures().append(this);
}

RemotePicture::~RemotePicture() {
    livePictures().removeOne(this);
}

bool RemotePicture::load(const QString& url) {
    if (url == url_) return false;
    url_ = url;
    reload();
    return true;
}

void RemotePicture::clear() {
    url_.clear();
    ++generation_;
}

void RemotePicture::reload() {
    if (url_.isEmpty()) return;
    const quint64 generation = ++generation_;
    fetchPicture(
        http_, this, url_,
        [this, generation](std::optional<QPixmap> picture) {
            // Always on a later turn: a local file read may be done before load() returns, and the picture
            // must not come before the placeholder its caller shows then.
            QMetaObject::invokeMethod(
                this,
                [this, generation, picture = std::move(picture)]() mutable {
                    if (generation == generation_) show_(std::move(picture));
                },
                Qt::QueuedConnection);
        },
        origin_, fitInto_);
}

void pictureChanged(const QString& url) {
    if (url.isEmpty()) return;
    const QList<RemotePicture*> pictures = livePictures();
    for (RemotePicture* picture : pictures)
        if (picture->url() == url) picture->reload();
}

}  // namespace app
