#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace norv {
class HttpClient;
}

namespace app {

// An HTTP client for pictures: the client's time-out, and redirects followed as a browser would.
std::shared_ptr<norv::HttpClient> makePictureClient();

// The picture at `url`, decoded off the GUI thread; a null image when no answer came within the client's
// time-out, the answer is an error, or the bytes are no picture. A file URL is read from disk, with no
// request. The client is kept until the request is over.
QCoro::Task<QImage> fetchImage(std::shared_ptr<norv::HttpClient> http, QString url);

// Fetches the picture at `url` as fetchImage() does and hands it to `done` on the event loop (none when
// it cannot be fetched or decoded). Nothing is called once `context` is gone.
void fetchPicture(std::shared_ptr<norv::HttpClient> http, QObject* context, const QString& url,
                  std::function<void(std::optional<QPixmap>)> done);

}  // namespace app
