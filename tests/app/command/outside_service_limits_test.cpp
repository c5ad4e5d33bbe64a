// Every client of an outside service against a server at its worst: an endless body, an endless error body,
// a body that drips and a server that never answers. Each ends within its limits (the test sets small ones)
// with a short error, and stops reading what it no longer needs.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QJsonObject>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <tuple>

#include "app/common/models/picked_file.h"
#include "app/common/remote_picture.h"
#include "app/common/services/chat_service.h"
#include "app/common/services/document_parse_client.h"
#include "app/common/services/web_search_service.h"
#include "app/features/command/services/embedding_service.h"
#include "app/features/command/services/supabase_document_processor.h"
#include "app/features/command/services/transcript_client.h"
#include "app/features/command/services/youtube_metadata_client.h"
#include "app/features/settings/service/google_calendar_api.h"
#include "platform/llm/chat_models.h"
#include "platform/net/http_limits.h"
#include "platform/net/oauth2_client.h"
#include "platform/state/errors.h"
#include "tests/app/shared/app_fixture.h"
#include "tests/support/await_task.h"
#include "tests/support/console_capture.h"
#include "tests/support/hostile_server.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using norv::test::FakeHttpServer;
using norv::test::HostileRoute;
using norv::test::Hostility;

// The limits every request gets in these tests, whatever its client asks.
constexpr norv::HttpLimits kCeiling{256 * 1024, norv::HttpLimits::kErrorBodyLimit, 1s, 1s, 2s};
// Longest error text: the quoted head of an error body and the client's own words around it.
constexpr qsizetype kLongestError = norv::HttpLimits::kErrorBodyLimit + 1024;

// The raw literal keeps its quotes unescaped, so the line ends have to come from the ordinary
// literal after it. The blank line closes the server-sent event; repeated as filler, this gives a
// stream of complete events, not one event that never ends.
const QByteArray kModelEvent = R"(data: {"choices":[{"delta":{"content":"x"}}]})"
                               "\n\n";
// Sources, shown at once: text would wait for its pacing.
const QByteArray kChatEvent = R"(data: {"type":"urls","data":[]})"
                              "\n\n";

// Runs the client against the server at `base`; gives the text of the failure it ended with.
using Run = std::function<QCoro::Task<QString>(QUrl base)>;

// Turns the way a call ended into text: whatever it throws is described, and a call that returns
// normally gives an empty string. The test reads an empty string as the client having accepted the
// hostile answer.
QCoro::Task<QString> failureText(QCoro::Task<void> call) {
    try {
        co_await call;
    } catch (...) {
        co_return norv::describeError(std::current_exception());
    }
    co_return QString();
}

// Drops the result so that a call of any result type fits failureText. An exception still passes
// through the co_await, and the task is taken by value so that it lives in this coroutine's frame
// until it is done.
template <typename T>
QCoro::Task<void> ignored(QCoro::Task<T> task) {
    co_await task;
}

// Here a failure shows as an empty reply, so its text is taken from what was printed meanwhile.
// The capture has to exist before the call starts, and a failure that printed nothing would come
// back as an empty string and fail the test.
QCoro::Task<QString> transcript(QUrl base) {
    norv::test::ConsoleCapture console;
    TranscriptClient client(base.toString());
    auto extracting = client.extractYouTubeTranscript(QStringLiteral("https://youtu.be/dQw4w9WgXcQ"));
    const auto reply = co_await extracting;
    co_return reply ? QString() : console.lines().join(u'\n');
}

// The client is a local of this coroutine, so the call is awaited here and its task is not handed
// on: returning earlier would destroy the client while its request still runs.
QCoro::Task<QString> video(QUrl base) {
    YouTubeMetadataClient client(base.resolved(QUrl(QStringLiteral("/oembed"))).toString());
    auto failing = failureText(ignored(client.getVideo(QStringLiteral("dQw4w9WgXcQ"))));
    co_return co_await failing;
}

QCoro::Task<QString> calendarEvents(QUrl base) {
    GoogleCalendarApi api(std::make_unique<norv::OAuth2Client>(QStringLiteral("token")), base);
    auto failing = failureText(ignored(api.listEvents(QStringLiteral("primary"), QUrlQuery())));
    co_return co_await failing;
}

QCoro::Task<QString> embedding(QUrl base) {
    EmbeddingService service(base);
    auto failing = failureText(ignored(service.generateEmbedding(QStringLiteral("sk"), QStringLiteral("t"))));
    co_return co_await failing;
}

// Sending and reading the reply are separate steps: send hands back a response with its status,
// and readReply judges it. A reply it can't use is an empty result, turned into an exception here
// so that failureText sees it like a failed request.
QCoro::Task<void> parseDocument(QUrl base) {
    auto sending = document_parse::send(
        document_parse::endpoint(base.toString()), QStringLiteral("key"),
        document_parse::DocumentPart{QStringLiteral("a.pdf"), "application/pdf", "%PDF-1.4"});
    const norv::HttpResponse response = co_await sending;
    if (!document_parse::readReply(response.status, response.body, response.headers.value("content-type")))
        throw std::runtime_error("no answer");
}

QCoro::Task<QString> documentParse(QUrl base) {
    auto failing = failureText(parseDocument(base));
    co_return co_await failing;
}

// The same server address is passed for both URL arguments, and the picked file carries its bytes
// with no path, so nothing is read from disk.
QCoro::Task<QString> spreadsheet(QUrl base) {
    SupabaseDocumentProcessor processor(norv::backend::BackendClient::instance(), QStringLiteral("s"), {},
                                        base.toString(), base.toString());
    auto failing = failureText(
        ignored(processor.callExcelParserService(PickedFile{std::nullopt, QByteArray("PK"), "a.xlsx"})));
    co_return co_await failing;
}

// Shared by the whole-answer and the streaming run. The caller owns the model and has to keep it
// until its call or stream has ended.
std::unique_ptr<norv::llm::OpenAIChatModel> model(const QUrl& base) {
    norv::llm::ChatModelConfig config;
    config.apiKey = QStringLiteral("sk-model");
    config.model = QStringLiteral("m");
    config.baseUrl = base;
    return std::make_unique<norv::llm::OpenAIChatModel>(config);
}

QCoro::Task<QString> modelAnswer(QUrl base) {
    const auto chat = model(base);
    auto failing = failureText(ignored(chat->invoke({norv::llm::ChatMessage::human(QStringLiteral("q"))})));
    co_return co_await failing;
}

// Reads events and discards them until the stream ends or throws. A stream that simply ends
// returns normally, which failureText reports as an empty string, so a hostile stream passes the
// test only by throwing.
QCoro::Task<void> readModelStream(QUrl base) {
    const auto chat = model(base);
    auto stream = chat->stream({norv::llm::ChatMessage::human(QStringLiteral("q"))});
    auto first = stream.begin();
    auto it = co_await first;
    while (it != stream.end()) {
        // Advancing is asynchronous: the iterator may be compared with end() again only after this
        // step has been awaited.
        auto next = ++it;
        co_await next;
    }
}

QCoro::Task<QString> modelStream(QUrl base) {
    auto failing = failureText(readModelStream(base));
    co_return co_await failing;
}

// This stream can report a failure as an item with its error set, so the items are inspected and
// the first error becomes the result. Reaching the end without one gives an empty string.
QCoro::Task<QString> chatBackend(QUrl base) {
    ChatService service(base.toString());
    auto stream =
        service.sendMessageStream(QStringLiteral("sk-chat"), QStringLiteral("room"), QStringLiteral("q"),
                                  QStringLiteral("Qwen3"), QStringLiteral("user"));
    auto first = stream.begin();
    auto it = co_await first;
    while (it != stream.end()) {
        // Returning from inside the loop leaves the rest of the stream unread and destroys the
        // local stream and service, after which the server should see the connection close.
        if ((*it).error) co_return *(*it).error;
        auto next = ++it;
        co_await next;
    }
    co_return QString();
}

QCoro::Task<QString> webPage(QUrl base) {
    WebSearchService service;
    auto failing = failureText(
        ignored(service.extractWebPageContent(base.resolved(QUrl(QStringLiteral("/page"))).toString())));
    co_return co_await failing;
}

// A failed fetch shows only as a null image, so a fixed text stands for the failure.
QCoro::Task<QString> picture(QUrl base) {
    auto fetching = fetchImage(makePictureClient(), base.resolved(QUrl(QStringLiteral("/p.png"))).toString());
    const QImage image = co_await fetching;
    co_return image.isNull() ? QStringLiteral("no picture") : QString();
}

// One row of the table below. Method and path are what the hostile route is set up with, so they
// have to match the request the client builds from the base URL.
struct Client {
    const char* name;
    QByteArray method;
    const char* path;
    QByteArray filler;  // what an endless body repeats
    QByteArray contentType;
    Run run;
};

// Each filler suits its content type: "[1," repeated gives [1,[1,[1, and so on, JSON that nests
// ever deeper and never completes, while the two streams repeat whole events. The event constants
// have to stay defined above this table, because initialization within a file runs in order of
// definition.
const Client kClients[] = {
    {"Transcript", "POST", "/transcript/chunked", "[1,", "application/json", transcript},
    {"VideoOEmbed", "GET", "/oembed", "[1,", "application/json", video},
    {"GoogleCalendarEvents", "GET", "/calendar/v3/calendars/primary/events", "[1,", "application/json",
     calendarEvents},
    {"Embeddings", "POST", "/embeddings", "[1,", "application/json", embedding},
    {"DocumentParse", "POST", "/v1/document-ai/document-parse", "[1,", "application/json", documentParse},
    {"SpreadsheetParser", "POST", "/parse/text-only", "[1,", "application/json", spreadsheet},
    {"ModelAnswer", "POST", "/chat/completions", "[1,", "application/json", modelAnswer},
    {"ModelStream", "POST", "/chat/completions", kModelEvent, "text/event-stream", modelStream},
    {"ChatBackend", "POST", "/chat", kChatEvent, "text/event-stream", chatBackend},
    {"WebPage", "GET", "/page", "<p>x</p>", "text/html", webPage},
    {"RemotePicture", "GET", "/p.png", "\x89PNG", "image/png", picture},
};

using Case = std::tuple<int, Hostility>;

// Joins the client's name and the kind of hostility, for the test framework requires each case
// name to be unique within the suite.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return norv::test::testName(std::string(kClients[std::get<0>(info.param)].name) + "_" +
                                norv::test::nameOf(std::get<1>(info.param)));
}

class OutsideServiceLimitsTest : public AppFixture, public ::testing::WithParamInterface<Case> {};

// Measures one run from both ends: the client side gives the error text and the time taken, the
// server side gives the bytes written and whether the connection was dropped.
TEST_P(OutsideServiceLimitsTest, EndsWithAShortErrorWithinItsLimitsAndStopsReading) {
    const Client& client = kClients[std::get<0>(GetParam())];
    const Hostility how = std::get<1>(GetParam());
    // Set before client.run builds the client and sends its request, and kept until the test ends.
    norv::HttpLimitsCeiling ceiling(kCeiling);
    FakeHttpServer server;
    HostileRoute route(server, client.method, QString::fromLatin1(client.path), how, client.filler,
                       client.contentType);

    QElapsedTimer elapsed;
    elapsed.start();
    const QString failure = norv::test::wait(client.run(server.url(QStringLiteral("/"))));
    // Read right after the run, so that the later wait for the disconnect isn't counted. With a
    // longest limit of 2 s and the 3000 ms allowance, the run has to end in under 5000 ms.
    const qint64 took = elapsed.elapsed();

    EXPECT_FALSE(failure.isEmpty()) << "the client took the hostile answer for a good one";
    // Only the first 200 characters are printed, so that an overlong error doesn't flood the test
    // log.
    EXPECT_LE(failure.size(), kLongestError) << failure.left(200).toStdString();
    // The longest of the limits, and the time a loaded machine may add.
    EXPECT_LT(took, std::chrono::milliseconds(kCeiling.timeout).count() + 3000) << failure.toStdString();
    // What the server wrote is what the client read, bounded by the body limit and the buffers between.
    EXPECT_LE(route.written(), kCeiling.bodyLimit + HostileRoute::mostOnTheWay());
    // Polled because the server may learn of the closed connection a little after the client's
    // task has finished.
    EXPECT_TRUE(norv::test::waitUntil([&] { return route.clientsGone(); }))
        << "the client still reads the answer";
}

// Combines every client with the four hostilities, 11 x 4 = 44 cases. The range stops before its
// end value, and as that comes from the table's size, a new row is covered without a change here.
INSTANTIATE_TEST_SUITE_P(Clients, OutsideServiceLimitsTest,
                         ::testing::Combine(::testing::Range(0, int(std::size(kClients))),
                                            ::testing::Values(Hostility::EndlessBody,
                                                              Hostility::EndlessErrorBody, Hostility::Drip,
                                                              Hostility::Silent)),
                         caseName);

}  // namespace
}  // namespace app::test
