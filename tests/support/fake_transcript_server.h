#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

#include "tests/support/fake_http_server.h"

namespace norv::test {

// The system's transcript service on 127.0.0.1: POST /transcript/chunked with a JSON body holding `url`
// (the full form adds languages and chunk sizes, the reduced form sends nothing else). It answers the
// reply set for that URL, else `reply`: a transcript of `chunks` (success true), `success` false with an
// `error`, another status with a `detail`, a body as it stands (HTML), or no answer until released.
class FakeTranscriptServer {
public:
    static inline const QString kPath = QStringLiteral("/transcript/chunked");

    struct Chunk {
        QString text;
        double start = 0;
        double end = 0;
    };

    struct Reply {
        int status = 200;
        bool success = true;
        QString videoId = QStringLiteral("dQw4w9WgXcQ");
        QString language = QStringLiteral("ko");
        double totalDuration = 121;
        QList<Chunk> chunks{{QStringLiteral("첫 번째 문장"), 0, 45.5},
                            {QStringLiteral("두 번째 문장"), 75.9, 121}};
        std::optional<QString> error;
        std::optional<QString> detail;
        // When set, sent as it stands with `status` as text/html.
        QByteArray rawBody;
        // No answer until http.releaseHeld().
        bool hold = false;
    };

    FakeTranscriptServer();

    QUrl baseUrl() const;
    // The request bodies received, in order, as sent.
    QList<QByteArray> bodies() const;
    // The answer for one URL (the request's `url`), before `reply`.
    QHash<QString, Reply> replies;
    Reply reply;
    FakeHttpServer http;

    // The JSON a reply's transcript is sent as, for `originalUrl`.
    static QJsonObject transcriptJson(const Reply& reply, const QString& originalUrl);

private:
    FakeHttpServer::Response answer(const FakeHttpServer::Request& request) const;
};

// The video site's oEmbed endpoint on 127.0.0.1: GET /oembed?url=<watch URL>&format=json. Known videos
// get their title and author as JSON; `unauthorized` ids get a plain-text 401, every other id a plain-text
// 404, as the site answers.
class FakeOEmbedServer {
public:
    struct Video {
        QString title;
        QString author;
    };

    FakeOEmbedServer();

    QString endpoint() const;
    QHash<QString, Video> videos;
    QList<QString> unauthorized;
    FakeHttpServer http;
};

}  // namespace norv::test
