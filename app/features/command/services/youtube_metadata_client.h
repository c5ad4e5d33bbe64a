#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "app/features/command/services/youtube_replies.h"
#include "platform/net/cancellation.h"

namespace app {

// A video's title and author from the video site's oEmbed endpoint (YOUTUBE_OEMBED_URL), which needs no key.
class YouTubeMetadataClient {
public:
    // `endpoint` empty: the configured one.
    explicit YouTubeMetadataClient(QString endpoint = {});

    static QString configuredEndpoint();
    static std::optional<QString> parseVideoId(const QString& url) { return youtube::parseVideoId(url); }

    // Throws YouTubeReplyError (or the transport's error) when the video cannot be looked up.
    QCoro::Task<YouTubeVideoInfo> getVideo(QString videoId, norv::Cancellation cancellation = {});

private:
    QString endpoint_;
};

}  // namespace app
