/*
 * Runs the chat models of four provider set-ups against a fake LLM server and checks what they
 * send, stream, report and give up on. The fixture starts a server that speaks the protocol of the
 * current case. A test first shapes `server.reply`, then builds a model through the case's factory
 * and either waits for a one-shot answer or collects a stream. Failures are kept as exception
 * pointers, so the pieces that came before one can be checked too. Tests of time limits install a
 * fake clock, run the call in the background and move the time by hand.
 */
#include "platform/llm/chat_models.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <functional>
#include <memory>

#include "platform/async/fake_clock.h"
#include "tests/support/await_task.h"
#include "tests/support/case_name.h"
#include "tests/support/console_capture.h"
#include "tests/support/fake_llm_server.h"
#include "tests/support/generator_collect.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::llm {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeLlmServer;
using Protocol = FakeLlmServer::Protocol;

// The Gemini paths in this file spell this name out, in `streamPath` and in the one-shot request
// check, so a change here has to be made there as well.
constexpr char kModel[] = "model-1";

// One row of the parameter table: what differs between providers as far as these tests can tell.
// OpenRouter shares OpenAI's protocol and class, so a protocol does not identify a row.
struct ProviderCase {
    const char* name;
    Protocol protocol;
    QString reasoningField;  // OpenAI-compatible only
    // Takes the configuration by value, so a test can alter one, such as its key, before the model
    // is built.
    std::function<std::unique_ptr<ChatModel>(ChatModelConfig)> make;
    // The path of a streaming call. For Gemini it differs from the one-shot path; the other
    // providers use one path and tell the two apart in the request body.
    QString streamPath;
    // The provider's words for an answer that stopped at a length limit.
    QStringList cutReasons;
};

// GoogleTest finds this through the namespace of the argument when it prints a parameter. Without
// it a failure would show the struct as raw bytes.
void PrintTo(const ProviderCase& c, std::ostream* out) {
    *out << c.name;
}

const QList<ProviderCase>& providerCases() {
    // The suite takes `begin()` and `end()` from two separate calls, so both must refer to this
    // one list. Returning a copy would pair iterators of different lists.
    static const QList<ProviderCase> cases{
        {"OpenAI",
         Protocol::OpenAI,
         QStringLiteral("reasoning_content"),
         [](ChatModelConfig c) { return std::make_unique<OpenAIChatModel>(std::move(c)); },
         QStringLiteral("/v1/chat/completions"),
         {QStringLiteral("length")}},
        {"OpenRouter",
         Protocol::OpenAI,
         QStringLiteral("reasoning"),
         [](ChatModelConfig c) {
             // The same class as in the row above; only this second argument and the reasoning
             // field set the case apart.
             return std::make_unique<OpenAIChatModel>(std::move(c), QStringLiteral("openRouter"));
         },
         QStringLiteral("/v1/chat/completions"),
         {QStringLiteral("length")}},
        {"Anthropic",
         Protocol::Anthropic,
         QString(),
         [](ChatModelConfig c) { return std::make_unique<AnthropicChatModel>(std::move(c)); },
         QStringLiteral("/v1/messages"),
         {QStringLiteral("max_tokens"), QStringLiteral("model_context_window_exceeded")}},
        {"Gemini",
         Protocol::Gemini,
         QString(),
         [](ChatModelConfig c) { return std::make_unique<GeminiChatModel>(std::move(c)); },
         QStringLiteral("/v1beta/models/model-1:streamGenerateContent"),
         {QStringLiteral("MAX_TOKENS")}},
    };
    return cases;
}

// Holds one system message and three turns. OpenAI gets all four in its message list, while
// Anthropic and Gemini get the system text in a field of its own and three turns in the list. The
// Korean turn shows whether text beyond ASCII survives the request encoding.
const ChatMessages& conversation() {
    static const ChatMessages messages{
        ChatMessage::system(QStringLiteral("Be brief.")), ChatMessage::human(QStringLiteral("안녕?")),
        ChatMessage::ai(QStringLiteral("Hi.")), ChatMessage::human(QStringLiteral("Again."))};
    return messages;
}

// What a one-shot call threw (nothing when it answered).
std::exception_ptr invokeFailure(ChatModel& chat) {
    // Catches everything and keeps the exception as it is; the caller names the type it expects
    // through `test::failureOf`.
    try {
        test::wait(chat.invoke(conversation()));
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

// Joins one field of the chunks, chosen by the member pointer. A chunk that carries only the other
// field adds an empty string, so text and reasoning can be compared separately however they were
// interleaved.
QString texts(const QList<ChatChunk>& chunks, QString ChatChunk::*field) {
    QString all;
    for (const ChatChunk& chunk : chunks) all += chunk.*field;
    return all;
}

// GoogleTest builds a new fixture for each test and parameter, so recorded requests and reply
// settings never leak from one test to the next. Within one test they do persist, which is why
// request counts add up over several calls. The server is a member and so outlives the models made
// in a test body.
class ChatModelTest : public ::testing::TestWithParam<ProviderCase> {
protected:
    ChatModelTest() : server(GetParam().protocol) {
        // An empty field name in the case keeps the server's own default instead of overwriting it
        // with nothing.
        server.reply.reasoningField =
            GetParam().reasoningField.isEmpty() ? server.reply.reasoningField : GetParam().reasoningField;
    }

    // Gives the key the server accepts and the server's own address. The timeouts stay at their
    // defaults, which lets the time limit tests read the limits from a plain `ChatModelConfig`.
    ChatModelConfig config(double temperature = 1.0) const {
        ChatModelConfig c;
        c.apiKey = server.apiKey;
        c.model = QString::fromLatin1(kModel);
        c.temperature = temperature;
        c.baseUrl = server.baseUrl();
        return c;
    }
    std::unique_ptr<ChatModel> model(double temperature = 1.0) const {
        return GetParam().make(config(temperature));
    }

    // Collects a stream to its end or, with a `limit` of 1, leaves it after one piece; -1 sets no
    // limit. A failure of the stream is returned in `error` next to the pieces received before it,
    // not thrown. `onItem` runs during the collecting, so a test can act in the middle of a
    // stream.
    test::Collected<ChatChunk> streamAll(ChatModel& chat, Cancellation cancellation = {}, int limit = -1,
                                         std::function<void(const ChatChunk&)> onItem = {}) {
        return test::wait(
            test::collect(chat.stream(conversation(), std::move(cancellation)), limit, std::move(onItem)));
    }

    FakeLlmServer server;
};

TEST_P(ChatModelTest, AnswersAtOnceAndSpeaksTheProvidersRequestFormat) {
    // Two pieces of text that a one-shot answer has to return as one string.
    server.reply.pieces = {QStringLiteral("안녕"), QStringLiteral("하세요 🙂")};
    server.reply.reasoningPieces = {QStringLiteral("thinking…")};
    auto chat = model(0.3);
    EXPECT_EQ(chat->model(), QStringLiteral("model-1"));
    EXPECT_DOUBLE_EQ(chat->temperature(), 0.3);
    const ChatResult result = test::wait(chat->invoke(conversation()));
    EXPECT_EQ(result.text, QStringLiteral("안녕하세요 🙂"));
    EXPECT_EQ(result.reasoning, QStringLiteral("thinking…"));
    EXPECT_FALSE(result.finishReason.isEmpty());

    // Stops the test if there is no request to look at, and also shows that one call makes exactly
    // one request.
    ASSERT_EQ(server.http.requests().size(), 1);
    const auto& request = server.http.requests().first();
    EXPECT_EQ(request.method, "POST");
    const QJsonObject body = server.requestBodies().first();
    // A missing field reads as false too, so this holds for a provider that has no such flag in
    // its body.
    EXPECT_FALSE(body.value("stream").toBool());
    switch (GetParam().protocol) {
        case Protocol::OpenAI: {
            EXPECT_EQ(request.path, QStringLiteral("/v1/chat/completions"));
            EXPECT_EQ(body.value("model").toString(), QStringLiteral("model-1"));
            EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
            const QJsonArray messages = body.value("messages").toArray();
            // The system message stays in the list here, and the human and AI messages become
            // "user" and "assistant".
            ASSERT_EQ(messages.size(), 4);
            QStringList roles;
            for (const auto& m : messages) roles.append(m.toObject().value("role").toString());
            EXPECT_EQ(roles, (QStringList{"system", "user", "assistant", "user"}));
            EXPECT_EQ(messages[1].toObject().value("content").toString(), QStringLiteral("안녕?"));
            break;
        }
        case Protocol::Anthropic: {
            EXPECT_EQ(request.path, QStringLiteral("/v1/messages"));
            // Anthropic's API requires a version header on every request.
            EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
            EXPECT_EQ(body.value("system").toString(), QStringLiteral("Be brief."));
            // Anthropic's API refuses a request without `max_tokens`, so the model has to send a
            // value although `config()` sets none.
            EXPECT_EQ(body.value("max_tokens").toInt(), 4096);
            EXPECT_DOUBLE_EQ(body.value("temperature").toDouble(), 0.3);
            const QJsonArray messages = body.value("messages").toArray();
            // The system message has moved to the top-level `system` field, which leaves three of
            // the four messages, starting with a user turn.
            ASSERT_EQ(messages.size(), 3);
            EXPECT_EQ(messages[0].toObject().value("role").toString(), QStringLiteral("user"));
            EXPECT_EQ(messages[1].toObject().value("role").toString(), QStringLiteral("assistant"));
            break;
        }
        case Protocol::Gemini: {
            EXPECT_EQ(request.path, QStringLiteral("/v1beta/models/model-1:generateContent"));
            EXPECT_EQ(body.value("systemInstruction")
                          .toObject()
                          .value("parts")
                          .toArray()[0]
                          .toObject()
                          .value("text"),
                      QStringLiteral("Be brief."));
            // Gemini takes sampling settings inside `generationConfig`, not at the top level of
            // the body.
            EXPECT_DOUBLE_EQ(body.value("generationConfig").toObject().value("temperature").toDouble(), 0.3);
            const QJsonArray contents = body.value("contents").toArray();
            ASSERT_EQ(contents.size(), 3);
            // Gemini's name for the assistant's side of the conversation is "model".
            EXPECT_EQ(contents[1].toObject().value("role").toString(), QStringLiteral("model"));
            EXPECT_EQ(contents[0].toObject().value("parts").toArray()[0].toObject().value("text").toString(),
                      QStringLiteral("안녕?"));
            break;
        }
    }
}

TEST_P(ChatModelTest, StreamsPiecesWhateverTheReadBoundaries) {
    // In UTF-8 "é" takes two bytes, a Hangul syllable three and the emoji four, so a write of one
    // byte cuts through every one of them. Decoding each read by itself would give replacement
    // characters.
    server.reply.pieces = {QStringLiteral("첫 "), QStringLiteral("조각🙂"), QStringLiteral(" and é"),
                           QStringLiteral("!")};
    server.reply.reasoningPieces = {QStringLiteral("생각 "), QStringLiteral("중")};
    auto chat = model();
    struct Split {
        int writeSize;
        int pauseMs;
    };
    // One write per event, byte by byte (every character and line end split), and sizes that cut events
    // and characters at shifting places; some with pauses between writes.
    for (const Split split :
         {Split{0, 0}, Split{0, 5}, Split{1, 0}, Split{2, 0}, Split{3, 1}, Split{7, 0}, Split{64, 2}}) {
        SCOPED_TRACE(testing::Message() << "write size " << split.writeSize << ", pause " << split.pauseMs);
        // The reply settings are changed between calls on one model, so this also shows that a
        // model can stream repeatedly without anything left over from the previous stream.
        server.reply.writeSize = split.writeSize;
        server.reply.pauseMs = split.pauseMs;
        const auto collected = streamAll(*chat);
        // The text after `<<` is evaluated only when the check fails, so `failureOf` is not called
        // without an error to unpack.
        ASSERT_FALSE(collected.error) << test::failureOf<ChatModelError>(collected.error).what();
        EXPECT_EQ(texts(collected.items, &ChatChunk::text), QStringLiteral("첫 조각🙂 and é!"));
        EXPECT_EQ(texts(collected.items, &ChatChunk::reasoning), QStringLiteral("생각 중"));
        if (split.writeSize == 0) {
            // Each event is handed over as its own piece, reasoning first.
            ASSERT_EQ(collected.items.size(), 6);
            EXPECT_EQ(collected.items[0].reasoning, QStringLiteral("생각 "));
            // The two reasoning pieces take indexes 0 and 1 and the four text pieces 2 to 5, so
            // index 3 is the second text piece. For the other write sizes only the joined text is
            // checked.
            EXPECT_EQ(collected.items[3].text, QStringLiteral("조각🙂"));
        }
    }
    // Gemini chooses streaming by the method name in the path, so its body carries no `stream`
    // flag.
    EXPECT_TRUE(server.requestBodies().last().value("stream").toBool() ||
                GetParam().protocol == Protocol::Gemini);
    if (GetParam().protocol == Protocol::Gemini) {
        // Without `alt=sse` Gemini streams one JSON array rather than server-sent events.
        EXPECT_EQ(server.http.requests().last().query.queryItemValue("alt"), QStringLiteral("sse"));
    }
}

TEST_P(ChatModelTest, ReportsTheProvidersErrorWithItsMessageAndStatus) {
    struct ErrorCase {
        int status;
        Protocol only;  // the status as this provider uses it
        // The test sets only the status; the fake server supplies the matching text, so these
        // strings have to agree with the ones it sends.
        QString message;
    };
    const QList<ErrorCase> cases{
        {429, Protocol::OpenAI, QStringLiteral("Rate limit reached for requests.")},
        {500, Protocol::OpenAI,
         QStringLiteral("The server had an error while processing your request. Sorry about that!")},
        {529, Protocol::Anthropic, QStringLiteral("Overloaded")},
        {429, Protocol::Anthropic, QStringLiteral("Number of request tokens has exceeded your rate limit.")},
        {429, Protocol::Gemini, QStringLiteral("Resource has been exhausted (e.g. check quota).")},
        {503, Protocol::Gemini, QStringLiteral("The model is overloaded. Please try again later.")},
    };
    auto chat = model();
    for (const ErrorCase& c : cases) {
        // OpenRouter shares OpenAI's protocol and runs its rows too. With this table every
        // provider case checks two statuses.
        if (c.only != GetParam().protocol) continue;
        SCOPED_TRACE(c.status);
        server.reply.status = c.status;
        const ChatModelError oneShot = test::failureOf<ChatModelError>(invokeFailure(*chat));
        EXPECT_EQ(oneShot.kind(), ChatModelError::Kind::Provider);
        EXPECT_EQ(oneShot.status(), c.status);
        // `providerMessage()` must be the provider's text unchanged, while `message()` may put
        // words of its own around it.
        EXPECT_EQ(oneShot.providerMessage(), c.message);
        EXPECT_TRUE(oneShot.message().contains(c.message)) << oneShot.what();

        const auto streamed = streamAll(*chat);
        // An error status yields no pieces at all; the error body must not come through as an
        // answer.
        EXPECT_TRUE(streamed.items.isEmpty());
        const ChatModelError inStream = test::failureOf<ChatModelError>(streamed.error);
        EXPECT_EQ(inStream.status(), c.status);
        EXPECT_EQ(inStream.providerMessage(), c.message);
    }
}

TEST_P(ChatModelTest, AWrongKeyIsReportedWithoutEverShowingTheKey) {
    // Set up before the first call, so that whatever the model logs while failing is caught.
    test::ConsoleCapture console;
    // Differs from the key the server expects, so calls are refused. Its first seven and last four
    // characters are searched for separately, because a masked key often still shows its ends.
    const QString key = QStringLiteral("sk-live-ABCDEFGH12345678wxyz");
    ChatModelConfig c = config();
    c.apiKey = key;
    auto chat = GetParam().make(c);
    const ChatModelError wrong = test::failureOf<ChatModelError>(invokeFailure(*chat));
    EXPECT_EQ(wrong.kind(), ChatModelError::Kind::Provider);
    // Gemini reports a bad key as a bad request, the others as unauthorized.
    EXPECT_EQ(wrong.status(), GetParam().protocol == Protocol::Gemini ? 400 : 401);
    EXPECT_FALSE(wrong.providerMessage().isEmpty());
    const auto streamed = streamAll(*chat);
    const ChatModelError inStream = test::failureOf<ChatModelError>(streamed.error);
    for (const QString& text : {wrong.message(), wrong.providerMessage(), inStream.message()}) {
        EXPECT_FALSE(text.contains(key)) << text.toStdString();
        EXPECT_FALSE(text.contains(key.left(7))) << text.toStdString();  // OpenAI echoes a masked key
        EXPECT_FALSE(text.contains(key.right(4))) << text.toStdString();
    }
    for (const QString& line : console.lines())
        EXPECT_FALSE(line.contains(key.left(7))) << line.toStdString();
    // The key went in the provider's own header only, never in the address or the body.
    for (const auto& request : server.http.requests()) {
        // The target is checked as well as the body because Gemini's API also accepts the key as a
        // query parameter.
        EXPECT_FALSE(request.target.contains(key.toUtf8()));
        EXPECT_FALSE(request.body.contains(key.toUtf8()));
    }
}

TEST_P(ChatModelTest, TheKeyIsNotCarriedToWhereARedirectPoints) {
    FakeHttpServer elsewhere;
    // Answers any path with success, so a client that did follow the redirect would be recorded
    // here.
    elsewhere.setFallback(
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::json(200, "{}"); });
    server.http.route("", GetParam().streamPath, [&](const FakeHttpServer::Request&) {
        // A 307 keeps the method and the body, so a client that followed it would repeat the whole
        // POST at the other server.
        return FakeHttpServer::Response::text(307, "").header(
            "Location", elsewhere.url(QStringLiteral("/steal")).toEncoded());
    });
    auto chat = model();
    const auto streamed = streamAll(*chat);
    EXPECT_EQ(test::failureOf<ChatModelError>(streamed.error).status(), 307);
    // Gives a wrongly followed redirect the chance to arrive; without this the empty request list
    // would prove little.
    ASSERT_TRUE(test::flushEvents());
    EXPECT_TRUE(elsewhere.requests().isEmpty());
}

TEST_P(ChatModelTest, AFailureInTheMiddleOfTheStreamEndsItWithTheProvidersMessage) {
    server.reply.pieces = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // The server sends "a" and then an error. The response has already begun by then, so the
    // failure has to be read from the stream and not from the HTTP status.
    server.reply.errorAfterPieces = 1;
    auto chat = model();
    const auto streamed = streamAll(*chat);
    ASSERT_EQ(streamed.items.size(), 1);
    EXPECT_EQ(streamed.items.first().text, QStringLiteral("a"));
    const ChatModelError error = test::failureOf<ChatModelError>(streamed.error);
    EXPECT_EQ(error.kind(), ChatModelError::Kind::Provider);
    EXPECT_FALSE(error.providerMessage().isEmpty());
    EXPECT_TRUE(error.message().contains(error.providerMessage()));
}

TEST_P(ChatModelTest, AStreamThatStopsBeforeTheEndIsAFailureNotAShortAnswer) {
    // The whole default text still arrives and only the provider's end of the stream is missing.
    // The failure therefore has to come from the absent ending, since the text alone looks
    // complete.
    server.reply.truncated = true;
    auto chat = model();
    const auto streamed = streamAll(*chat);
    EXPECT_EQ(texts(streamed.items, &ChatChunk::text), QStringLiteral("Hello, world."));
    EXPECT_EQ(test::failureOf<ChatModelError>(streamed.error).kind(), ChatModelError::Kind::Protocol);
}

TEST_P(ChatModelTest, AnAnswerCutAtItsLengthIsReportedAsCut) {
    auto chat = model();
    for (const QString& reason : GetParam().cutReasons) {
        SCOPED_TRACE(reason.toStdString());
        server.reply.finishReason = reason;
        // A one-shot call throws here instead of returning the shortened text, so a caller cannot
        // take it for a full answer.
        const ChatModelError oneShot = test::failureOf<ChatModelError>(invokeFailure(*chat));
        EXPECT_EQ(oneShot.kind(), ChatModelError::Kind::Cut);
        EXPECT_TRUE(oneShot.message().contains(reason)) << oneShot.what();

        // The pieces that came are handed over, and the stream ends in the same failure, not as complete.
        const auto streamed = streamAll(*chat);
        EXPECT_EQ(texts(streamed.items, &ChatChunk::text), QStringLiteral("Hello, world."));
        EXPECT_EQ(test::failureOf<ChatModelError>(streamed.error).kind(), ChatModelError::Kind::Cut);
    }
}

// Lets program time pass up to a second before `limit`: the call is still waiting then.
void expectWaitingJustBefore(FakeClock& clock, std::chrono::milliseconds limit, const bool& done) {
    // With a limit of ten minutes this moves the clock by 9 min 59 s. `done` is a reference
    // because the call may set it while the events are flushed. The function has to return void
    // for `ASSERT_TRUE` to compile in it.
    clock.advance(limit - 1s);
    ASSERT_TRUE(test::flushEvents());
    EXPECT_FALSE(done);
}

// A one-shot answer's first byte comes once the whole answer is written: the call waits minutes for it.
TEST_P(ChatModelTest, AOneShotAnswerMayTakeMinutesAndCanBeCancelled) {
    FakeClock clock;
    // From here on timeouts follow `clock`, so minutes pass in an instant and only when the test
    // advances it.
    ScopedClock scoped(clock);
    const ChatModelConfig defaults;
    // Guards the default itself; the steps below work with whatever the default is.
    EXPECT_GE(defaults.answerTimeout, 10min);
    server.reply.holdHead = true;
    auto chat = model();
    // The state of one call running in the background. `settleInto` is given pointers to the
    // result, error and flag, so a `Call` must stay where it is until the call has settled.
    struct Call {
        bool done = false;
        std::optional<ChatResult> result;
        std::exception_ptr error;
        std::optional<QCoro::Task<>> task;
    };
    const auto start = [&](Call& call, Cancellation cancellation = {}) {
        call.task.emplace(test::settleInto(chat->invoke(conversation(), std::move(cancellation)),
                                           &call.result, &call.error, &call.done));
    };

    Call slow;
    start(slow);
    // The count covers all requests since the server started, hence 1, 2 and 3 for the three
    // calls. Waiting for the request makes sure the call is under way before the clock moves.
    ASSERT_TRUE(server.http.waitForRequests(1));
    expectWaitingJustBefore(clock, defaults.answerTimeout, slow.done);
    server.http.releaseHeld();
    ASSERT_TRUE(test::waitUntil([&] { return slow.done; }));
    ASSERT_FALSE(slow.error) << test::failureOf<ChatModelError>(slow.error).what();
    EXPECT_EQ(slow.result->text, QStringLiteral("Hello, world."));

    Call never;
    start(never);
    ASSERT_TRUE(server.http.waitForRequests(2));
    // The limit runs from the start of this call; the time that the first call used up does not
    // count against it.
    clock.advance(defaults.answerTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return never.done; }));
    EXPECT_EQ(test::failureOf<ChatModelError>(never.error).kind(), ChatModelError::Kind::Timeout);

    Call cancelled;
    Cancellation cancellation;
    start(cancelled, cancellation);
    ASSERT_TRUE(server.http.waitForRequests(3));
    // The call was given a copy of `cancellation`, and cancelling this one has to reach it. The
    // clock stands still, so the call cannot end by its timeout instead.
    cancellation.cancel();
    ASSERT_TRUE(test::waitUntil([&] { return cancelled.done; }));
    EXPECT_EQ(test::failureOf<ChatModelError>(cancelled.error).kind(), ChatModelError::Kind::Cancelled);
}

// The bytes of `reply`'s stream up to the end of the event that carries `piece`.
QByteArray streamUpTo(const FakeLlmServer& server, const QString& piece) {
    const QByteArray bytes = server.streamBytes();
    // An event ends with a blank line. The fake Gemini stream uses CRLF line ends and the others
    // plain LF.
    const QByteArray eventEnd = server.protocol == Protocol::Gemini ? "\r\n\r\n" : "\n\n";
    // Finds the piece, then the first blank line after it, and keeps that blank line. With the
    // piece at byte 40 and the blank line at 60, it returns 62 bytes for LF and 64 for CRLF. The
    // piece has to occur in the stream, and its first occurrence counts.
    return bytes.left(bytes.indexOf(eventEnd, bytes.indexOf(piece.toUtf8())) + eventEnd.size());
}

// The provider's stream of the pieces "first" and "second" under the test's control: the stream up to the
// first piece goes out, then nothing until the test writes `rest`.
struct HeldStream {
    HeldStream(FakeLlmServer& server, const QString& path) {
        // Must come before the calls to `streamUpTo`, because the stream bytes are made from the
        // reply settings.
        server.reply.pieces = {QStringLiteral("first"), QStringLiteral("second")};
        first = streamUpTo(server, QStringLiteral("first"));
        // Starts where `first` ends and stops after the event of the second piece. What follows
        // that event is in neither part, so the stream never completes by itself.
        rest = streamUpTo(server, QStringLiteral("second")).mid(first.size());
        server.http.routeStream(
            "POST", path,
            [this](const FakeHttpServer::Request&, std::shared_ptr<FakeHttpServer::ResponseStream> s) {
                // Each request replaces the stream, so `out` belongs to the latest connection.
                out = s;
                s->write(first);
            });
    }
    // The route handler holds `this`, so a copy would leave the server writing to the original
    // object.
    HeldStream(const HeldStream&) = delete;
    HeldStream& operator=(const HeldStream&) = delete;

    QByteArray first;
    QByteArray rest;
    // Null until the first request arrives; tests wait for a piece before they use it. Sharing
    // ownership lets them ask whether the connection is open after the client has gone.
    std::shared_ptr<FakeHttpServer::ResponseStream> out;
};

TEST_P(ChatModelTest, AStreamFailsOnlyAfterALongSilence) {
    FakeClock clock;
    ScopedClock scoped(clock);
    const ChatModelConfig defaults;
    EXPECT_GE(defaults.streamIdleTimeout, 5min);
    auto chat = model();
    // Like `Call`, with a count of pieces so the test can wait for one in particular. A failure of
    // the stream ends up in `collected->error`; `error` is for a failure of the collecting itself.
    struct Streamed {
        int pieces = 0;
        bool done = false;
        std::optional<test::Collected<ChatChunk>> collected;
        std::exception_ptr error;
        std::optional<QCoro::Task<>> task;
    };
    const auto start = [&](Streamed& s) {
        s.task.emplace(test::settleInto(test::collect<ChatChunk>(chat->stream(conversation()), -1,
                                                                 [&s](const ChatChunk&) { ++s.pieces; }),
                                        &s.collected, &s.error, &s.done));
    };

    // No head: the wait for it is silence too.
    server.reply.holdHead = true;
    Streamed headless;
    start(headless);
    ASSERT_TRUE(server.http.waitForRequests(1));
    expectWaitingJustBefore(clock, defaults.streamIdleTimeout, headless.done);
    // Adds the last second, so the silence is now exactly as long as the limit.
    clock.advance(1s);
    ASSERT_TRUE(test::waitUntil([&] { return headless.done; }));
    EXPECT_EQ(test::failureOf<ChatModelError>(headless.collected->error).kind(),
              ChatModelError::Kind::Timeout);

    // Minutes between two pieces, then a silence as long as the limit.
    HeldStream held(server, GetParam().streamPath);
    Streamed slow;
    start(slow);
    ASSERT_TRUE(test::waitUntil([&] { return slow.pieces == 1; }));
    expectWaitingJustBefore(clock, defaults.streamIdleTimeout, slow.done);
    // The second piece has to start the idle limit anew. At five minutes, 4 min 59 s pass before
    // it and 5 min after it, and only the second silence ends the stream.
    held.out->write(held.rest);
    ASSERT_TRUE(test::waitUntil([&] { return slow.pieces == 2; }));
    clock.advance(defaults.streamIdleTimeout);
    ASSERT_TRUE(test::waitUntil([&] { return slow.done; }));
    EXPECT_EQ(texts(slow.collected->items, &ChatChunk::text), QStringLiteral("firstsecond"));
    EXPECT_EQ(test::failureOf<ChatModelError>(slow.collected->error).kind(), ChatModelError::Kind::Timeout);
    // The client must also drop the connection. The server notices that only as events are
    // processed, hence the wait.
    EXPECT_TRUE(test::waitUntil([&] { return !held.out->isOpen(); }));
}

TEST_P(ChatModelTest, KeepAliveCommentsAloneEndAStreamAtItsIdleLimit) {
    FakeClock clock;
    ScopedClock scoped(clock);
    const ChatModelConfig defaults;
    HeldStream held(server, GetParam().streamPath);
    auto chat = model();
    int pieces = 0;
    bool done = false;
    std::optional<test::Collected<ChatChunk>> collected;
    std::exception_ptr error;
    auto streaming = test::settleInto(
        test::collect<ChatChunk>(chat->stream(conversation()), -1, [&](const ChatChunk&) { ++pieces; }),
        &collected, &error, &done);
    ASSERT_TRUE(test::waitUntil([&] { return pieces == 1; }));
    // A comment every 20 s: bytes keep coming, but no answer.
    const auto started = clock.now();
    // The bound of 600 s ends the loop even if the stream never fails; the wait for `done` below
    // then reports it.
    while (!done && started.secsTo(clock.now()) < 2 * 60 * 5) {
        // A line that starts with a colon is a comment in server-sent events and carries no data,
        // so it must not restart the idle limit.
        held.out->write(": keep-alive\n\n");
        ASSERT_TRUE(test::flushEvents());
        if (started.msecsTo(clock.now()) < defaults.streamIdleTimeout.count()) {
            EXPECT_FALSE(done);
        }
        clock.advance(20s);
    }
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // The clock moves in steps of 20 s, so the end may be noticed one step late: with a limit of
    // 300 s, at 320 s at the latest.
    EXPECT_LE(started.msecsTo(clock.now()), defaults.streamIdleTimeout.count() + 20000);
    EXPECT_EQ(test::failureOf<ChatModelError>(collected->error).kind(), ChatModelError::Kind::Timeout);
    EXPECT_TRUE(test::waitUntil([&] { return !held.out->isOpen(); }));
}

TEST_P(ChatModelTest, CancellingOrLeavingTheLoopClosesTheConnection) {
    HeldStream held(server, GetParam().streamPath);
    auto chat = model();

    Cancellation cancellation;
    // Cancels from within the handling of the first piece. That piece is kept, and the stream then
    // ends as cancelled.
    const auto cancelled =
        streamAll(*chat, cancellation, -1, [&](const ChatChunk&) { cancellation.cancel(); });
    EXPECT_EQ(texts(cancelled.items, &ChatChunk::text), QStringLiteral("first"));
    EXPECT_EQ(test::failureOf<ChatModelError>(cancelled.error).kind(), ChatModelError::Kind::Cancelled);
    EXPECT_TRUE(test::waitUntil([&] { return !held.out->isOpen(); }));

    // The caller leaves the loop after one piece: the generator goes, and with it the connection.
    const auto left = streamAll(*chat, {}, 1);
    EXPECT_EQ(left.items.size(), 1);
    // Leaving early is the caller's choice and not a failure, so no error is reported.
    EXPECT_FALSE(left.error);
    EXPECT_TRUE(test::waitUntil([&] { return !held.out->isOpen(); }));
}

TEST_P(ChatModelTest, ACallOutlivesItsModel) {
    // Spreads the answer over several writes, so that most of the stream is read after the model
    // is gone.
    server.reply.pauseMs = 5;
    auto chat = model();
    auto generator = chat->stream(conversation());
    // The model is destroyed before the generator is read, so the generator must hold everything
    // it needs and not refer back to the model.
    chat.reset();
    const auto collected = test::wait(test::collect(std::move(generator)));
    EXPECT_FALSE(collected.error);
    EXPECT_EQ(texts(collected.items, &ChatChunk::text), QStringLiteral("Hello, world."));
}

// Runs every `TEST_P` above once per row of `providerCases()`, so a new row is covered by all of
// them. GoogleTest needs the generated names to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Providers, ChatModelTest,
                         ::testing::ValuesIn(providerCases().begin(), providerCases().end()),
                         norv::test::CaseName());

TEST(ChatModelNetwork, ANetworkFailureIsReportedAsSuch) {
    quint16 port;
    {
        FakeHttpServer gone;  // a port nobody listens on once it is gone
        port = gone.port();
    }
    ChatModelConfig c;
    c.apiKey = QStringLiteral("sk-x");
    c.model = QStringLiteral("m");
    c.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:%1/v1").arg(port));
    OpenAIChatModel chat(c);
    try {
        test::wait(chat.invoke({ChatMessage::human(QStringLiteral("hi"))}));
        // Without this the test would pass silently if the call returned an answer.
        ADD_FAILURE() << "no error";
    } catch (const ChatModelError& error) {
        EXPECT_EQ(error.kind(), ChatModelError::Kind::Network);
        // The message names the provider first, here the name a model has when it is built without
        // the second argument.
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("openai: connection failed"))) << error.what();
    }
}

}  // namespace
}  // namespace norv::llm
