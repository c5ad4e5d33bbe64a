#pragma once

#include <QUrl>
#include <chrono>
#include <memory>

#include "platform/markdown/image_loader.h"

namespace norv {
class HttpClient;
}

namespace norv::markdown {

// Fetches the images of rendered Markdown over HTTP, reporting progress as the bytes arrive. Only http and
// https addresses are fetched (redirects only to them, never from https to http); any other scheme, an
// answer that is no success, a body over the size cap and bytes that are no picture all finish with a null
// image. Decoding runs off the GUI thread. A reply whose renderer is gone stops its transfer.
class NetworkImageLoader : public ImageLoader {
public:
    static constexpr qsizetype kDefaultMaxBytes = 20 * 1024 * 1024;
    static constexpr std::chrono::milliseconds kHeadTimeout{30000};
    static constexpr std::chrono::milliseconds kIdleTimeout{30000};

    explicit NetworkImageLoader(qsizetype maxBytes = kDefaultMaxBytes);
    ~NetworkImageLoader() override;

    ImageReply* load(const QUrl& url) override;

    // Whether `url` is one this loader fetches at all.
    static bool fetchable(const QUrl& url);

private:
    qsizetype maxBytes_;
    std::shared_ptr<HttpClient> http_;
};

}  // namespace norv::markdown
