/*
 * Checks the way from a video's address to its transcript and metadata. Pure functions come first:
 * the address test, the id parser, the duration text and the reader that turns a status and body
 * into a transcript or an error. The two clients then run against local fake servers, which record
 * the requests and give prepared replies. The transcript client answers failures with an empty
 * result and a console line, while the metadata client throws, so the cases capture the console or
 * catch accordingly.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "app/features/command/models/youtube_transcript_response.h"
#include "app/features/command/services/transcript_client.h"
#include "app/features/command/services/youtube_metadata_client.h"
#include "app/features/command/services/youtube_replies.h"
#include "platform/net/cancellation.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_transcript_server.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::ConsoleCapture;
using norv::test::FakeOEmbedServer;
using norv::test::FakeTranscriptServer;
using norv::test::wait;

// One address with the verdict expected for it; the name serves as the label of the test case.
struct UrlCase {
    const char* name;
    const char* url;
    bool valid;
};

class VideoUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(VideoUrlTest, TheVideoUrlTestAcceptsOnlyItsThreeForms) {
    EXPECT_EQ(youtube::isValidYouTubeUrl(QString::fromUtf8(GetParam().url)), GetParam().valid);
}

// The address test requires at least eleven id characters and does not look at what follows, so
// twelve pass and ten fail. The host's dot is matched literally, and v has to be the first query
// parameter. Mobile and shorts addresses fail here although the id parser further down reads them.
INSTANTIATE_TEST_SUITE_P(
    Urls, VideoUrlTest,
    ::testing::Values(UrlCase{"watch", "https://www.youtube.com/watch?v=dQw4w9WgXcQ", true},
                      UrlCase{"watch without scheme", "youtube.com/watch?v=dQw4w9WgXcQ", true},
                      UrlCase{"short link", "https://youtu.be/dQw4w9WgXcQ", true},
                      UrlCase{"embed", "http://youtube.com/embed/dQw4w9WgXcQ?start=3", true},
                      UrlCase{"twelve characters", "https://youtu.be/dQw4w9WgXcQx", true},
                      UrlCase{"upper case", "HTTPS://WWW.YOUTUBE.COM/WATCH?V=dQw4w9WgXcQ", true},
                      UrlCase{"ten characters", "https://youtu.be/dQw4w9WgXc", false},
                      UrlCase{"mobile", "https://m.youtube.com/watch?v=dQw4w9WgXcQ", false},
                      UrlCase{"shorts", "https://www.youtube.com/shorts/dQw4w9WgXcQ", false},
                      UrlCase{"v not first", "https://www.youtube.com/watch?t=1&v=dQw4w9WgXcQ", false},
                      UrlCase{"dot as any character", "https://youtubeXcom/watch?v=dQw4w9WgXcQ", false},
                      UrlCase{"other site", "https://example.com/watch?v=dQw4w9WgXcQ", false}),
    norv::test::CaseName());

// Seconds are cut off, not rounded: 75.9 is one minute and 15 seconds. Hours stay in the minutes,
// so 3725.5 gives 62 minutes, 3720 seconds, and 5 left over. Negative and infinite lengths fall
// back to 00:00.
TEST(VideoDuration, MinutesAndSecondsAreTwoDigitsAndMinutesAreNotCapped) {
    const QList<std::pair<double, QString>> cases = {{0, "00:00"},   {59.99, "00:59"}, {75.9, "01:15"},
                                                     {121, "02:01"}, {3600, "60:00"},  {3725.5, "62:05"},
                                                     {-3, "00:00"},  {qInf(), "00:00"}};
    for (const auto& [seconds, text] : cases) EXPECT_EQ(youtube::formatDuration(seconds), text) << seconds;
}

// The parser wants exactly eleven id characters, so the twelve-character link that the address
// test accepts has no id here. The host is compared to its end: youtube.com.evil.example begins
// like the site but is not it.
TEST(VideoIds, TheIdParserReadsEveryUrlFormOfTheSiteOnly) {
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://m.youtube.com/watch?feature=share&v=dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQ?t=4", "dQw4w9WgXcQ"},
        {"https://www.youtube.com/shorts/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"youtube.com/live/dQw4w9WgXcQ", "dQw4w9WgXcQ"},
        {"https://youtu.be/dQw4w9WgXcQx", std::nullopt},
        {"https://evil.example/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"https://youtube.com.evil.example/watch?v=dQw4w9WgXcQ", std::nullopt},
        {"", std::nullopt}};
    for (const auto& [url, id] : cases) EXPECT_EQ(youtube::parseVideoId(url), id) << url.toStdString();
}

// One server reply and what reading it must give. The meaning of outcome depends on ok: with true
// it is the transcript's video id, with false a part of the error's message.
struct ReplyCase {
    const char* name;
    int status;
    const char* body;
    // The video id read, or the error's text.
    const char* outcome;
    bool ok;
};

class TranscriptReplyTest : public ::testing::TestWithParam<ReplyCase> {};

// Both paths check ok, so a reply that is read although it should fail is caught, and so is the
// reverse. The message is searched instead of compared, because it may hold more than the expected
// part. Another type of exception is not caught and fails the case.
TEST_P(TranscriptReplyTest, TheReplyReaderGivesTheTranscriptOrTheFailureText) {
    const ReplyCase& c = GetParam();
    try {
        const YouTubeTranscriptResponse reply =
            youtube::readChunkedTranscriptReply(c.status, QByteArray(c.body), "Internal Server Error");
        EXPECT_TRUE(c.ok);
        EXPECT_EQ(reply.videoId, QString::fromUtf8(c.outcome));
    } catch (const YouTubeReplyError& error) {
        EXPECT_FALSE(c.ok) << error.what();
        EXPECT_TRUE(error.message().contains(QString::fromUtf8(c.outcome))) << error.what();
    }
}

// Status 200 is not enough: success must be true, and a missing one counts as a failure. Control
// characters at the start of an error are dropped, so a text of a single NUL counts as none and
// the general message is used. Without a usable detail the reason phrase fills in. Nulls take
// defaults, but a value of the wrong type is an error that names its field.
INSTANTIATE_TEST_SUITE_P(
    Replies, TranscriptReplyTest,
    ::testing::Values(
        ReplyCase{"success", 200, R"({"success":true,"video_id":"abc","chunks":[]})", "abc", true},
        ReplyCase{"nulls take defaults", 200,
                  R"({"success":true,"video_id":null,"chunks":null,"language":null})", "", true},
        ReplyCase{"success false with error", 200, R"({"success":false,"error":"자막 없음"})", "자막 없음",
                  false},
        ReplyCase{"success false without error", 200, R"({"success":false})",
                  "알 수 없는 오류가 발생했습니다.", false},
        ReplyCase{"success missing", 200, R"({"video_id":"abc"})", "알 수 없는 오류가 발생했습니다.", false},
        ReplyCase{"error of a NUL only", 200, R"({"success":false,"error":"\u0000"})",
                  "알 수 없는 오류가 발생했습니다.", false},
        ReplyCase{"error starting with a NUL", 200, R"({"error":"\u0000\u0001자막 없음"})", "자막 없음",
                  false},
        ReplyCase{"detail of a NUL only", 502, R"({"detail":"\u0000"})",
                  "서버 오류 (502): Internal Server Error", false},
        ReplyCase{"server error with detail", 500, R"({"detail":"boom"})", "서버 오류 (500): boom", false},
        ReplyCase{"server error without detail", 500, R"({})", "서버 오류 (500): Internal Server Error",
                  false},
        ReplyCase{"html body", 500, "<html><body>oops</body></html>", "FormatException", false},
        ReplyCase{"start time as text", 200,
                  R"({"success":true,"chunks":[{"text":"a","start_time":"1","end_time":2}]})", "start_time",
                  false},
        ReplyCase{"chunk count as real", 200, R"({"success":true,"chunk_count":1.5})", "chunk_count", false},
        ReplyCase{"chunk not an object", 200, R"({"success":true,"chunks":[1]})", "chunks", false},
        ReplyCase{"word count as text", 200, R"({"success":true,"chunks":[{"word_count":"3"}]})",
                  "word_count", false}),
    norv::test::CaseName());

// JSON does not separate 600 from 600.0, so whole numbers must be accepted for real fields. The
// object has no success field and is still read, because that test belongs to the reply reader and
// not to fromJson().
TEST(TranscriptModel, AnIntegerDurationIsReadAsAReal) {
    const YouTubeTranscriptResponse reply = YouTubeTranscriptResponse::fromJson(
        QJsonDocument::fromJson(
            R"({"total_duration":600,"chunks":[{"text":"x","start_time":75.9,"end_time":121}]})")
            .object());
    EXPECT_DOUBLE_EQ(reply.totalDuration, 600.0);
    ASSERT_EQ(reply.chunks.size(), 1);
    EXPECT_DOUBLE_EQ(reply.chunks[0].startTime, 75.9);
    EXPECT_DOUBLE_EQ(reply.chunks[0].endTime, 121.0);
}

TEST(TranscriptClient, TheFullRequestWritesItsKeysInOrderAndReadsTheChunks) {
    FakeTranscriptServer server;
    TranscriptClient client(server.baseUrl().toString());
    ConsoleCapture console;
    const QString url = QStringLiteral("https://youtu.be/dQw4w9WgXcQ");
    const std::optional<YouTubeTranscriptResponse> reply = wait(client.extractYouTubeTranscript(url));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->videoId, QStringLiteral("dQw4w9WgXcQ"));
    EXPECT_EQ(reply->originalUrl, url);
    ASSERT_EQ(reply->chunks.size(), 2);
    EXPECT_EQ(reply->chunks[1].text, QStringLiteral("두 번째 문장"));
    ASSERT_EQ(server.http.requests().size(), 1);
    const auto& request = server.http.requests().first();
    // The body is compared byte for byte, so the order of the keys matters. QJsonObject would
    // write them sorted, with chunk_duration before url, so building the body with it would break
    // this check.
    EXPECT_EQ(request.body,
              QByteArray(R"({"url":"https://youtu.be/dQw4w9WgXcQ","languages":["ko","en"],)"
                         R"("chunk_duration":45,"max_chunk_chars":1200,"min_chunk_chars":200})"));
    EXPECT_EQ(request.header("content-type"), QByteArray("application/json"));
    EXPECT_EQ(request.header("accept"), QByteArray("application/json"));
    // A successful call prints a line as well, naming the video id.
    EXPECT_TRUE(console.contains(QStringLiteral("✅ YouTube 자막 추출 성공: dQw4w9WgXcQ")));
}

TEST(TranscriptClient, FailuresPrintOneLineAndGiveNothing) {
    FakeTranscriptServer server;
    TranscriptClient client(server.baseUrl().toString());
    const QString url = QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ");
    struct Case {
        FakeTranscriptServer::Reply reply;
        QString printed;
    };
    // Three kinds of failure: an answer that reports no success, a server error with a detail, and
    // a server error whose body is not JSON. Each must end as an empty result and not as an
    // exception.
    FakeTranscriptServer::Reply refused;
    refused.success = false;
    refused.error = QStringLiteral("자막을 찾을 수 없습니다");
    FakeTranscriptServer::Reply broken;
    broken.status = 500;
    broken.detail = QStringLiteral("boom");
    FakeTranscriptServer::Reply html;
    html.status = 500;
    html.rawBody = "<html>bad gateway</html>";
    for (const Case& c : {Case{refused, QStringLiteral("❌ YouTube 자막 추출 오류: 자막을 찾을 수 없습니다")},
                          Case{broken, QStringLiteral("❌ YouTube 자막 추출 오류: 서버 오류 (500): boom")},
                          Case{html, QStringLiteral("❌ YouTube 자막 추출 오류: FormatException")}}) {
        // Server and client are kept for all three replies, so the loop also shows that a failure
        // does not spoil the next call.
        server.reply = c.reply;
        // A new capture for each reply, so that the count of exactly one line starts from zero.
        ConsoleCapture console;
        EXPECT_FALSE(wait(client.extractYouTubeTranscript(url)).has_value());
        EXPECT_EQ(console.count(QStringLiteral("❌ YouTube 자막 추출 오류: ")), 1);
        EXPECT_TRUE(console.contains(c.printed)) << c.printed.toStdString();
    }
}

TEST(TranscriptClient, AnInvalidUrlSendsNothing) {
    FakeTranscriptServer server;
    TranscriptClient client(server.baseUrl().toString());
    ConsoleCapture console;
    // The id has ten characters, one too few. This address and the empty one are turned down
    // before a request is made and, unlike server failures, without a console line.
    EXPECT_FALSE(
        wait(client.extractYouTubeTranscript(QStringLiteral("https://youtu.be/dQw4w9WgXc"))).has_value());
    EXPECT_FALSE(wait(client.extractYouTubeTranscript(QString())).has_value());
    EXPECT_TRUE(server.http.requests().isEmpty());
    EXPECT_TRUE(console.lines().isEmpty());
}

TEST(TranscriptClient, ACancelledHeldRequestGivesNothingAndPrintsNothing) {
    FakeTranscriptServer server;
    server.reply.hold = true;
    TranscriptClient client(server.baseUrl().toString());
    norv::Cancellation cancellation;
    ConsoleCapture console;
    auto task = client.extractYouTubeTranscript(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"), cancellation);
    // Waits until the request has arrived and is being held, so the cancellation meets a call in
    // progress and not one that was never sent.
    ASSERT_TRUE(server.http.waitForRequests(1));
    cancellation.cancel();
    // Cancelling ends the task with an empty result; wait() would pass an exception on.
    EXPECT_FALSE(wait(std::move(task)).has_value());
    // The searched text is part of both the success line and the error line, so neither may have
    // been printed.
    EXPECT_EQ(console.count(QStringLiteral("YouTube 자막 추출")), 0);
}

TEST(TranscriptClient, TheReducedRequestSendsOnlyTheUrlAndSkipsTheSuccessTest) {
    FakeTranscriptServer server;
    // The full request would treat this reply as a failure; the reduced one must still return the
    // transcript.
    server.reply.success = false;  // answered 200 with success false: still read
    TranscriptClient client(server.baseUrl().toString());
    const std::optional<YouTubeTranscriptResponse> reply =
        wait(client.fetchTranscript(QStringLiteral("https://youtu.be/dQw4w9WgXcQ")));
    ASSERT_TRUE(reply.has_value());
    const auto& request = server.http.requests().first();
    EXPECT_EQ(request.body, QByteArray(R"({"url":"https://youtu.be/dQw4w9WgXcQ"})"));
    // The reduced request differs in its headers too: it sends no accept header, while the full
    // one asks for JSON.
    EXPECT_TRUE(request.header("accept").isEmpty());

    // The whole reply is reset first, so the false success from above does not carry over and only
    // the status makes this call fail.
    server.reply = {};
    server.reply.status = 500;
    server.reply.detail = QStringLiteral("boom");
    ConsoleCapture console;
    EXPECT_FALSE(wait(client.fetchTranscript(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"))).has_value());
    // The refused address is named with the status, so that a save dropping it leaves a trace.
    ASSERT_EQ(console.lines().size(), 1);
    EXPECT_TRUE(console.lines().first().startsWith(QStringLiteral("YouTube 자막 추출 실패 (HTTP 500): ")));
}

TEST(VideoMetadata, TheOEmbedClientGivesTitleAndAuthorOrFailsOnPlainTextErrors) {
    FakeOEmbedServer server;
    server.videos.insert(QStringLiteral("dQw4w9WgXcQ"),
                         {QStringLiteral("노래 영상"), QStringLiteral("채널")});
    // This id is answered with 401. An id in neither list, such as missingVid1 below, gets 404.
    server.unauthorized.append(QStringLiteral("privateVid1"));
    YouTubeMetadataClient client(server.endpoint());
    const YouTubeVideoInfo info = wait(client.getVideo(QStringLiteral("dQw4w9WgXcQ")));
    EXPECT_EQ(info.title, QStringLiteral("노래 영상"));
    EXPECT_EQ(info.author, QStringLiteral("채널"));
    // The client builds the watch address from the bare id and sends it percent-encoded, so it is
    // decoded fully before the comparison.
    EXPECT_EQ(server.http.requests().first().query.queryItemValue("url", QUrl::FullyDecoded),
              QStringLiteral("https://www.youtube.com/watch?v=dQw4w9WgXcQ"));
    for (const auto& [id, status] : {std::pair{QStringLiteral("privateVid1"), QStringLiteral("(401)")},
                                     std::pair{QStringLiteral("missingVid1"), QStringLiteral("(404)")}}) {
        try {
            wait(client.getVideo(id));
            // Reached only if getVideo() returned normally, which would otherwise let the case
            // pass without a single check.
            ADD_FAILURE() << "no failure for " << id.toStdString();
        } catch (const YouTubeReplyError& error) {
            EXPECT_TRUE(error.message().contains(status)) << error.what();
        }
    }
}

}  // namespace
}  // namespace app::test
