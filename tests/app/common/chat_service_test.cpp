#include "app/common/services/chat_service.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <memory>

#include "app/common/services/chat_event_reader.h"
#include "app/common/services/llm_model_service.h"
#include "platform/async/fake_clock.h"
#include "tests/support/fake_chat_backend.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace app {
namespace {

using namespace std::chrono_literals;
using norv::test::waitUntil;

// What a reader of the stream has seen so far.
struct Reading {
    QList<StreamedResponseData> items;
    bool done = false;

    QStringList contents() const {
        QStringList out;
        for (const StreamedResponseData& item : items)
            if (item.content) out.append(*item.content);
        return out;
    }
};

// Reads to the end, or leaves after `stopAfter` items, destroying the stream.
QCoro::Task<> readInto(QCoro::AsyncGenerator<StreamedResponseData> stream, std::shared_ptr<Reading> reading,
                       int stopAfter = -1) {
    {
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            reading->items.append(*it);
            if (reading->items.size() == stopAfter) break;
            co_await ++it;
        }
        if (stopAfter >= 0) {
            // Drop the stream here, as a view that goes away does.
            auto dropped = std::move(stream);
        }
    }
    reading->done = true;
}

QJsonObject progressEvent(const QString& action) {
    return {{"type", "progress"}, {"progress", QJsonObject{{"action", action}}}};
}

QJsonObject textEvent(const QString& text) {
    return {{"type", "delta"}, {"data", text}};
}

class ChatServiceTest : public ::testing::Test {
protected:
    // Starts reading a stream to the fake backend; with `stopAfter`, leaves it after that many items.
    std::shared_ptr<Reading> start(const QString& key = QStringLiteral("sk-chat"),
                                   const QString& model = QStringLiteral("Qwen3"), int stopAfter = -1) {
        auto reading = std::make_shared<Reading>();
        tasks.push_back(
            readInto(service.sendMessageStream(key, QStringLiteral("room-1"), QStringLiteral("질문 \"q\""),
                                               model, QStringLiteral("user-1")),
                     reading, stopAfter));
        return reading;
    }
    // Waits until `reading` holds `count` items, on real events only.
    static bool itemsArrive(const std::shared_ptr<Reading>& reading, int count) {
        return waitUntil([&] { return reading->items.size() >= count; });
    }

    norv::FakeClock clock;
    norv::ScopedClock scopedClock{clock};
    norv::test::FakeChatBackend backend;
    ChatService service{backend.baseUrl()};
    std::vector<QCoro::Task<>> tasks;
};

TEST_F(ChatServiceTest, SendsOneTurnWithTheKeyOnlyInTheBody) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    const norv::test::FakeHttpServer::Request& request = backend.requests().first();
    EXPECT_EQ(request.path, QStringLiteral("/chat"));
    EXPECT_EQ(request.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    EXPECT_EQ(request.body,
              QByteArray(R"({"chat_id":"room-1","user_id":"user-1","message":"질문 \"q\"",)"
                         R"("provider":"openRouter","model_name":"google/gemini-2.5-flash-lite",)"
                         R"("api_key":"sk-chat"})"));
    for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it)
        EXPECT_FALSE(it.value().contains("sk-chat")) << it.key().toStdString();
    EXPECT_FALSE(request.target.contains("sk-chat"));
    backend.finish();
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    EXPECT_TRUE(reading->items.isEmpty());
}

TEST_F(ChatServiceTest, AnEmptyKeyOrAnUnknownModelFailsBeforeAnyRequest) {
    try {
        (void)service.sendMessageStream(QString(), QStringLiteral("r"), QStringLiteral("m"),
                                        QStringLiteral("Grok-4"), QStringLiteral("u"));
        ADD_FAILURE() << "no failure";
    } catch (const ChatServiceError& error) {
        EXPECT_STREQ(error.what(), "No API key provided for grok / grok-4");
    }
    try {
        (void)service.sendMessageStream(QStringLiteral("k"), QStringLiteral("r"), QStringLiteral("m"),
                                        QStringLiteral("gemini-2.5-pro"), QStringLiteral("u"));
        ADD_FAILURE() << "no failure";
    } catch (const LlmModelError& error) {
        EXPECT_STREQ(error.what(), "Unknown or unsupported model: gemini-2.5-pro");
    }
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(backend.requests().isEmpty());
}

TEST_F(ChatServiceTest, TextIsPacedByGraphemeClustersWhileOtherItemsGoAtOnce) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    // 30 user-perceived characters: composed Hangul, emoji with modifiers, a letter with a combining mark.
    const QString text = QString::fromUtf8("한국어👍🏽e\u0301") + QString(9, u'가') +
                         QString::fromUtf8("👨‍👩‍👧") + QString(15, u'x');
    ASSERT_EQ(ChatService::leadingClusters(text, 100), text);
    backend.sendEvent(textEvent(text));
    backend.sendEvent(progressEvent(QStringLiteral("web_search")));
    ASSERT_TRUE(itemsArrive(reading, 1));
    ASSERT_TRUE(reading->items[0].progress);  // ahead of the waiting text

    clock.advance(119ms);
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_EQ(reading->items.size(), 1);
    clock.advance(1ms);
    ASSERT_TRUE(itemsArrive(reading, 2));
    EXPECT_EQ(reading->contents(),
              QStringList{QString::fromUtf8("한국어👍🏽e\u0301") + QString(7, u'가')});
    clock.advance(120ms);
    ASSERT_TRUE(itemsArrive(reading, 3));
    EXPECT_EQ(reading->contents().last(),
              QString(2, u'가') + QString::fromUtf8("👨‍👩‍👧") + QString(9, u'x'));

    backend.sendEvent(
        QJsonObject{{"type", "urls"}, {"data", QJsonObject{{"referenced_urls", QJsonArray{}}}}});
    ASSERT_TRUE(itemsArrive(reading, 4));
    EXPECT_TRUE(reading->items[3].urlData);
    clock.advance(120ms);
    ASSERT_TRUE(itemsArrive(reading, 5));
    EXPECT_EQ(reading->contents().last(), QString(6, u'x'));
    backend.finish();
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    EXPECT_EQ(reading->contents().join(QString()), text);
}

TEST_F(ChatServiceTest, TheDrainAfterTheBodyFlushesBesideTheTick) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    backend.sendEvent(textEvent(QString(60, u'a')));
    backend.write("data: [DONE]\n");
    backend.finish();
    // The body is read in real time while the program clock stands still; then the client lets the
    // connection go and the drain waits on the clock beside the tick.
    ASSERT_TRUE(waitUntil([&] { return !backend.clientConnected() && clock.pendingCount() >= 2; }));
    EXPECT_TRUE(reading->items.isEmpty());
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, ChatService::kPacingInterval,
                                               [&] { return !reading->items.isEmpty(); }));
    EXPECT_EQ(reading->contents().first(), QString(12, u'a'));
    while (!reading->done) {
        clock.advance(120ms);
        ASSERT_TRUE(norv::test::flushEvents());
    }
    EXPECT_EQ(reading->contents().join(QString()), QString(60, u'a'));
    EXPECT_EQ(clock.pendingCount(), 0);  // the tick stopped with the stream
}

TEST_F(ChatServiceTest, ALateFailureComesAfterTheTextThatHadArrived) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    backend.sendEvent(textEvent(QString(30, u'z')));
    backend.sendEvent(QJsonObject{{"type", "error"}, {"data", "backend says no"}});
    ASSERT_TRUE(itemsArrive(reading, 1));
    EXPECT_EQ(reading->items[0].error, QStringLiteral("backend says no"));
    // Bytes that are not UTF-8 break the stream off while text still waits to be shown.
    backend.write("data: \xff\xfe\n\n");
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    ASSERT_GE(reading->items.size(), 3);
    EXPECT_EQ(reading->contents().join(QString()), QString(30, u'z'));
    ASSERT_TRUE(reading->items.last().error);
    EXPECT_EQ(reading->items.last().error, QStringLiteral("Error: the event stream is not valid UTF-8"));
    EXPECT_FALSE(reading->items.last().error->contains(QStringLiteral("sk-chat")));
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(ChatServiceTest, AnErrorStatusIsOneItemWithTheBody) {
    backend.failWith(502, "upstream down");
    auto reading = start();
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    ASSERT_EQ(reading->items.size(), 1);
    EXPECT_EQ(reading->items[0].error, QStringLiteral("Server error: 502 - upstream down"));
}

// The body goes on screen: the key the request carried must not, whether it reads the same in JSON or not.
TEST_F(ChatServiceTest, AnErrorBodyThatEchoesTheRequestShowsNoKey) {
    const QStringList keys = {QStringLiteral("sk-or-v1-0123456789abcdef"),
                              QStringLiteral(R"(sk-"quoted"\path)")};
    for (const QString& key : keys) {
        SCOPED_TRACE(key.toStdString());
        backend.failEchoing(400);
        auto reading = start(key);
        ASSERT_TRUE(waitUntil([&] { return reading->done; }));
        ASSERT_EQ(reading->items.size(), 1);
        ASSERT_TRUE(reading->items[0].error);
        const QString shown = *reading->items[0].error;
        EXPECT_TRUE(shown.startsWith(QStringLiteral("Server error: 400 - {\"chat_id\":\"room-1\"")))
            << shown.toStdString();
        EXPECT_TRUE(shown.contains(QStringLiteral("\"api_key\":\"***\"}"))) << shown.toStdString();
        EXPECT_FALSE(shown.contains(key.mid(3)));
        EXPECT_FALSE(shown.contains(QStringLiteral("quoted")));
    }
}

TEST_F(ChatServiceTest, TwoStreamsKeepTheirOwnText) {
    auto first = start();
    ASSERT_TRUE(backend.waitForChat(1));
    backend.sendEvent(textEvent(QStringLiteral("first")));
    auto second = start(QStringLiteral("sk-2"), QStringLiteral("Claude-4-sonnet"));
    ASSERT_TRUE(backend.waitForChat(2));
    backend.sendEvent(textEvent(QStringLiteral("second")));
    backend.finish();
    // The first stream's text may still be on its way when the second one's has come: the clock moves on
    // a pacing step at a time until both have been shown.
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, ChatService::kPacingInterval,
                                               [&] { return second->done && first->items.size() == 1; }));
    EXPECT_EQ(first->contents(), QStringList{QStringLiteral("first")});
    EXPECT_EQ(second->contents(), QStringList{QStringLiteral("second")});
    EXPECT_FALSE(first->done);
}

TEST_F(ChatServiceTest, LeavingTheStreamClosesTheConnectionAndStopsThePacing) {
    auto reading = start(QStringLiteral("sk-chat"), QStringLiteral("Qwen3"), 1);
    ASSERT_TRUE(backend.waitForChat());
    backend.sendEvent(textEvent(QString(40, u'w')));
    backend.sendEvent(progressEvent(QStringLiteral("web_search")));
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    // The request ends as its read gives up, a turn or so after the reader left: then no timer is left.
    EXPECT_TRUE(waitUntil([&] { return clock.pendingCount() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return !backend.streamIsOpen(); }));
    clock.advance(1000ms);
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_EQ(reading->items.size(), 1);
}

TEST_F(ChatServiceTest, ABackendThatNeverAnswersEndsWithAnErrorAfterTheIdleLimit) {
    backend.server().route("POST", QStringLiteral("/chat"), [] {
        norv::test::FakeHttpServer::Response response;
        response.hold = true;
        return response;
    }());
    auto reading = start();
    ASSERT_TRUE(backend.server().waitForRequests(1));
    clock.advance(ChatService::kIdleLimit - 1ms);
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(reading->items.isEmpty());
    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    ASSERT_EQ(reading->items.size(), 1);
    EXPECT_EQ(reading->items[0].error, QStringLiteral("Error: the chat backend sent nothing for 2 minutes"));
}

TEST_F(ChatServiceTest, ABackendThatFallsSilentAfterItsHeadEndsWithAnError) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    backend.sendEvent(textEvent(QStringLiteral("half")));
    // Once the text shows, the event has been read and the next read waits within its idle limit.
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, ChatService::kPacingInterval,
                                               [&] { return !reading->items.isEmpty(); }));
    clock.advance(ChatService::kIdleLimit);
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    EXPECT_EQ(reading->contents().join(QString()), QStringLiteral("half"));
    ASSERT_TRUE(reading->items.last().error);
    EXPECT_EQ(reading->items.last().error,
              QStringLiteral("Error: the chat backend sent nothing for 2 minutes"));
    EXPECT_TRUE(waitUntil([&] { return !backend.streamIsOpen(); }));
}

TEST_F(ChatServiceTest, KeepAliveCommentsAloneEndTheStreamAfterTheQuietLimit) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    backend.sendEvent(progressEvent(QStringLiteral("web_search")));
    ASSERT_TRUE(itemsArrive(reading, 1));
    const QDateTime started = clock.now();
    QDateTime lastComment = started;
    // A comment every 20 s, far within the idle limit: only the quiet limit can end the stream. The clock
    // moves 2 s a turn: 150 turns to the quiet limit, 60 for a comment to be read within the idle limit.
    ASSERT_TRUE(norv::test::waitUntilAdvancing(
        clock, 2s,
        [&] {
            if (lastComment.secsTo(clock.now()) >= 20 && backend.streamIsOpen()) {
                backend.write(": keep-alive\n\n");
                lastComment = clock.now();
            }
            return reading->done;
        },
        3 * norv::test::kWaitTimeoutMs));
    ASSERT_EQ(reading->items.size(), 2);
    EXPECT_EQ(reading->items[1].error,
              QStringLiteral("Error: the chat backend sent no answer for 5 minutes"));
    EXPECT_GE(started.msecsTo(clock.now()), ChatService::kQuietLimit.count());
    EXPECT_LT(started.msecsTo(clock.now()), ChatService::kQuietLimit.count() + 60000);
    EXPECT_TRUE(waitUntil([&] { return !backend.streamIsOpen(); }));
}

TEST_F(ChatServiceTest, ALineThatNeverEndsFailsAtTheLineLimit) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    backend.write("data: {\"type\":\"delta\",\"data\":\"");
    const QByteArray piece(256 * 1024, 'a');
    for (qsizetype sent = 0; sent <= ChatEventReader::kLongestEvent && backend.streamIsOpen();
         sent += piece.size())
        backend.write(piece);
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    ASSERT_EQ(reading->items.size(), 1);
    EXPECT_EQ(reading->items[0].error, QStringLiteral("Error: the event stream holds a line over 4 MB"));
    EXPECT_TRUE(waitUntil([&] { return !backend.streamIsOpen(); }));
}

TEST_F(ChatServiceTest, ALargeErrorBodyIsShownCut) {
    backend.failWith(500, QByteArray(1024 * 1024, 'e'));
    auto reading = start();
    ASSERT_TRUE(waitUntil([&] { return reading->done; }));
    ASSERT_EQ(reading->items.size(), 1);
    EXPECT_EQ(reading->items[0].error, QStringLiteral("Server error: 500 - ") +
                                           QString(ChatService::kErrorBodyShown, u'e') + QChar(0x2026));
}

// While more text waits than the backlog, the body is not read: an item behind the text comes only once the
// pacing has caught up.
TEST_F(ChatServiceTest, ReadingWaitsWhileTheBacklogIsFull) {
    auto reading = start();
    ASSERT_TRUE(backend.waitForChat());
    const qsizetype over = 600;
    backend.sendEvent(textEvent(QString(ChatService::kPacingBacklog + over, u'b')));
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, ChatService::kPacingInterval,
                                               [&] { return !reading->items.isEmpty(); }));
    backend.sendEvent(progressEvent(QStringLiteral("web_search")));
    qsizetype shownBefore = -1;
    ASSERT_TRUE(norv::test::waitUntilAdvancing(clock, ChatService::kPacingInterval, [&] {
        for (const StreamedResponseData& item : reading->items)
            if (item.progress) {
                shownBefore = 0;
                for (const StreamedResponseData& earlier : reading->items) {
                    if (earlier.progress) break;
                    shownBefore += earlier.content->size();
                }
                return true;
            }
        return false;
    }));
    EXPECT_GE(shownBefore, over);
    EXPECT_LE(shownBefore, over + 2 * ChatService::kPacingClusters);
}

TEST_F(ChatServiceTest, LeadingClustersCostsWhatItTakes) {
    // A cluster longer than the first window: a letter with many combining marks.
    const QString longCluster = u'e' + QString(500, QChar(0x0301));
    const QString text = longCluster + QStringLiteral("xy") + QString(1000, u'z');
    EXPECT_EQ(ChatService::leadingClusters(text, 2), longCluster + u'x');
    EXPECT_EQ(ChatService::leadingClusters(QStringLiteral("ab"), 12), QStringLiteral("ab"));
    // Regional indicators pair up across the window's edge as they do in the whole text.
    QString flags;
    for (int i = 0; i < 200; ++i) flags += QString::fromUtf8("🇰🇷");
    EXPECT_EQ(ChatService::leadingClusters(flags + u'a', 12), flags.left(12 * 4));
}

}  // namespace
}  // namespace app
