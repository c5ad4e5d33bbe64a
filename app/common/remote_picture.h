#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace norv {
class HttpClient;
}

namespace app {

// The most bytes a picture may have: pictures come from any host a shared note names, and reading stops
// here.
inline constexpr qsizetype kMaxPictureBytes = 20 * 1024 * 1024;

// An HTTP client for pictures: the client's time-out, a body of at most kMaxPictureBytes, and redirects
// followed as a browser would: only to http or https, and never from https to http.
std::shared_ptr<norv::HttpClient> makePictureClient();

// The picture at `url`, decoded off the GUI thread; a null image when no answer came within the client's
// time-out, the answer is an error or over kMaxPictureBytes, or the bytes are no picture. A file URL is read
// from disk, with no request, unless the URL is `Outside` input; an address of any other scheme but http and
// https gives a null image unasked. The client is kept until the request is over.
enum class PictureOrigin {
    Any,      // the app's own addresses: pictures inserted from disk as well as stored ones
    Outside,  // addresses other users wrote (avatars): only http and https, never a file of this machine
};
// A `fitInto` size that is not empty shrinks a larger picture to fit inside it, keeping its proportions, off
// the GUI thread as well.
QCoro::Task<QImage> fetchImage(std::shared_ptr<norv::HttpClient> http, QString url,
                               PictureOrigin origin = PictureOrigin::Any, QSize fitInto = {});

// Fetches the picture at `url` as fetchImage() does and hands it to `done` on the event loop (none when
// it cannot be fetched or decoded). Nothing is called once `context` is gone.
void fetchPicture(std::shared_ptr<norv::HttpClient> http, QObject* context, const QString& url,
                  std::function<void(std::optional<QPixmap>)> done, PictureOrigin origin = PictureOrigin::Any,
                  QSize fitInto = {});

// The picture one view shows from a URL. A URL already shown is not fetched again, except when
// pictureChanged() names it: an upload may replace the picture behind an unchanged URL. Only the answer
// of the latest fetch reaches `show` (none: the picture could not be fetched or decoded). GUI thread only.
class RemotePicture : public QObject {
public:
    using Show = std::function<void(std::optional<QPixmap>)>;

    RemotePicture(QObject* parent, Show show, PictureOrigin origin = PictureOrigin::Any);
    ~RemotePicture() override;

    // Fetches `url` unless it is the URL shown or being fetched already; tells whether it fetches.
    bool load(const QString& url);
    // Pictures larger than `size` (in device pixels) are shrunk to fit it before they are shown; the work is
    // done where they are decoded, not on the GUI thread.
    void setFitInto(QSize size) { fitInto_ = size; }
    // Forgets the URL; an answer still on its way is dropped.
    void clear();
    // Fetches the current URL again, if there is one.
    void reload();
    const QString& url() const { return url_; }

private:
    Show show_;
    PictureOrigin origin_;
    QSize fitInto_;
    std::shared_ptr<norv::HttpClient> http_;
    QString url_;
    quint64 generation_ = 0;
};

// Tells every RemotePicture showing `url` that the picture behind it changed, so that it fetches it again.
void pictureChanged(const QString& url);

}  // namespace app
