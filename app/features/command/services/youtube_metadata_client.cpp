/*
 * Looks up one video by sending its watch URL to the oEmbed endpoint and handing status and body
 * to youtube::readOEmbedReply. Nothing is caught here, so transport and reply errors reach whoever
 * awaits the task.
 */
#include "app/features/command/services/youtube_metadata_client.h"

#include <QUrl>
#include <utility>

#include "app/common/env.h"
#include "platform/net/http_client.h"

namespace app {

YouTubeMetadataClient::YouTubeMetadataClient(QString endpoint)
    : endpoint_(endpoint.isEmpty() ? configuredEndpoint() : std::move(endpoint)) {}

QString YouTubeMetadataClient::configuredEndpoint() {
    return configuredValue(env_keys::kYouTubeOEmbedUrl,
                           QString::fromLatin1(env_keys::kDefaultYouTubeOEmbedUrl));
}

QCoro::Task<YouTubeVideoInfo> YouTubeMetadataClient::getVideo(QString videoId,
                                                              norv::Cancellation cancellation) {
    // setQuery below replaces a query the endpoint may already carry. The watch URL is itself a
    // parameter value, so it is percent-encoded first: its "?v=" becomes "%3Fv%3D" and cannot be
    // read as part of the outer query.
    QUrl url(endpoint_);
    const QByteArray watch =
        QUrl::toPercentEncoding(QStringLiteral("https://www.youtube.com/watch?v=") + videoId);
    url.setQuery(QString::fromLatin1("url=" + watch + "&format=json"));
    norv::HttpClient http(norv::ReplyKind::Json);
    auto sending = http.send("GET", url, {}, {{"Accept", "application/json"}}, cancellation);
    const norv::HttpResponse reply = co_await sending;
    co_return youtube::readOEmbedReply(reply.status, reply.body);
}

}  // namespace app
