/*
 * Tests the two steps that turn a chat response body into typed items. A reader cuts byte chunks
 * into event strings, holding unfinished lines and characters between reads; readChatEvent then
 * parses one such string as JSON and yields content, progress, URLs, an error or nothing. Chunks
 * are fed in order and closed with finish unless a done marker has stopped the reader. Bytes that
 * cannot be decoded throw, whereas unreadable messages come back as error items. The last test
 * covers the short summary shown for progress details.
 */
#include "app/common/services/chat_event_reader.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include "app/common/services/chat_stream_types.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

struct FramingCase {
    const char* name;
    // Each entry is one read, so the place where a row splits its bytes is part of what it tests.
    QList<QByteArray> chunks;
    QStringList events;
    // True only when a [DONE] line ended the reading, not when the body simply ran out.
    bool stopped;
};

// finish hands over what is still held back, such as a last line without a line end. After a done
// marker it is skipped, because feed has already returned the open event.
QStringList readAll(ChatEventReader& reader, const QList<QByteArray>& chunks) {
    QStringList events;
    for (const QByteArray& chunk : chunks) events += reader.feed(chunk);
    if (!reader.stopped()) events += reader.finish();
    return events;
}

// A line beginning with "data: ", space included, closes any open event and starts a new one.
// Other lines are appended to the open event with no break between, or ignored when none is open;
// a line that is blank or all spaces closes it. This differs from standard server-sent events,
// where consecutive data lines form one event joined by line feeds.
TEST(ChatEventReaderTest, CutsEventsByTheBackendsOwnLineRules) {
    // In the carriage-return row, the \r ending the first read and the \n starting the second make
    // one line break. The \r\r after b ends its line and adds a blank one, and c, which has no
    // line end, comes out of finish.
    const QList<FramingCase> cases = {
        {"data without the space opens nothing", {"data:{\"text\":\"x\"}\n\n"}, {}, false},
        {"two data lines are two events",
         {"data: {\"a\":1}\ndata: {\"b\":2}\n"},
         {"{\"a\":1}", "{\"b\":2}"},
         false},
        {"continuation lines join without breaks",
         {"data: {\"text\":\n  \"hi\"}\n\n"},
         {"{\"text\":  \"hi\"}"},
         false},
        {"a line outside an event is ignored", {": keep-alive\nevent: x\n\ndata: 1\n\n"}, {"1"}, false},
        {"done with spaces ends reading and keeps the open event",
         {"data: {\"text\":\"x\"}\n  data: [DONE]  \ndata: {\"text\":\"after\"}\n\n"},
         {"{\"text\":\"x\"}"},
         true},
        {"carriage returns and split pairs", {"data: a\r", "\ndata: b\r\rdata: c"}, {"a", "b", "c"}, false},
        {"a blank line of spaces ends the event", {"data: a\n   \nignored\n"}, {"a"}, false},
        {"empty data is dropped", {"data: \n\ndata: \ndata: z\n"}, {"z"}, false},
        {"a character split over two reads",
         {"data: \xea\xb0", "\x80\n\n"},
         {QString::fromUtf8("가")},
         false},
        {"body ends inside an event", {"data: {\"text\":", "\"end\"}"}, {"{\"text\":\"end\"}"}, false},
    };
    for (const FramingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The reader keeps partial input and its stopped flag, so each row needs a new one.
        ChatEventReader reader;
        EXPECT_EQ(readAll(reader, c.chunks), c.events);
        EXPECT_EQ(reader.stopped(), c.stopped);
    }
}

TEST(ChatEventReaderTest, BytesThatAreNotUtf8Fail) {
    ChatEventReader reader;
    // 0xFF and 0xFE occur nowhere in valid UTF-8, so this is not a character split over two reads,
    // for which the reader would wait.
    EXPECT_THROW(reader.feed("data: \xff\xfe\n"), ChatStreamDecodeError);
}

StreamedResponseData progress(const QString& action, const QString& description,
                              std::optional<QJsonObject> details) {
    StreamedResponseData item;
    item.progress = ProgressInfo{action, description, std::move(details)};
    return item;
}

// Sets urlData even when both lists are empty, since a message with an empty urls object still
// counts as a URL item.
StreamedResponseData urls(QList<UrlInfo> referenced, QList<UrlInfo> found) {
    StreamedResponseData item;
    item.urlData = ChatResponse{std::move(referenced), std::move(found)};
    return item;
}

struct EventCase {
    const char* data;
    // Empty means that the event yields no item, as with type done; a failure is an item that
    // carries an error.
    std::optional<StreamedResponseData> item;
};

TEST(ReadChatEventTest, MapsEveryKindOfMessage) {
    const QJsonObject queries{{"queries", QJsonArray{"a", "b", "c"}}};
    // A type, when present, decides how the message is read, and its payload may sit under data or
    // a field of its own. Without a type the fields have an order: delta wins over text, text over
    // error, and progress over text. Absent parts become empty strings, so a delta without data is
    // empty content.
    const QList<EventCase> cases = {
        {R"({"type":"progress","progress":{"step":1,"action":"web_search","description":"d","details":{"queries":["a","b","c"]}}})",
         progress("web_search", "d", queries)},
        {R"({"type":"progress","data":{"action":"extract_content"}})",
         progress("extract_content", "", std::nullopt)},
        {R"({"type":"delta","data":"hi"})", StreamedResponseData::ofContent("hi")},
        {R"({"type":"text-delta","text":"t"})", StreamedResponseData::ofContent("t")},
        {R"({"type":"delta"})", StreamedResponseData::ofContent("")},
        {R"({"type":"urls","data":{"referenced_urls":[{"title":"T","url":"u"}]}})",
         urls({{"T", "u", ""}}, {})},
        {R"({"type":"references","urls":{"search_result_urls":[{"url":"s","snippet":"sn"}]}})",
         urls({}, {{"", "s", "sn"}})},
        {R"({"type":"error","data":"boom"})", StreamedResponseData::ofError("boom")},
        {R"({"type":"error","error":"e2"})", StreamedResponseData::ofError("e2")},
        {R"({"type":"done"})", std::nullopt},
        {R"({"text":"plain"})", StreamedResponseData::ofContent("plain")},
        {R"({"delta":"d","text":"t"})", StreamedResponseData::ofContent("d")},
        {R"({"urls":{}})", urls({}, {})},
        {R"({"error":"x","text":"t"})", StreamedResponseData::ofContent("t")},
        {R"({"progress":{"action":"a"},"text":"t"})", progress("a", "", std::nullopt)},
        {R"({"type":"weird"})",
         StreamedResponseData::ofError(
             "Failed to process SSE message: Unknown SSE message type: {type: weird}")},
        {R"({"foo":1})",
         StreamedResponseData::ofError("Failed to process SSE message: Unknown SSE message type: {foo: 1}")},
        {R"({"choices":[{"delta":{"content":"hi"}}]})",
         StreamedResponseData::ofError(
             "Failed to process SSE message: the address in CHAT_BACKEND_URL answers as "
             "a language-model provider, not as the chat backend")},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(readChatEvent(QString::fromUtf8(c.data)), c.item);
    }
}

TEST(ReadChatEventTest, UnreadableMessagesBecomeErrorItemsWithTheirPrefix) {
    // The prefix tells which stage failed. Broken JSON, a non-object and a type or delta text that
    // is not a string get the general one; wrong shapes inside progress or URLs get their own. A
    // step must be a whole number, so 1.5 is refused rather than rounded.
    const QList<std::pair<const char*, QString>> cases = {
        {"not json", QStringLiteral("Failed to process SSE message: ")},
        {"[1,2]", QStringLiteral("Failed to process SSE message: ")},
        {R"({"type":5})", QStringLiteral("Failed to process SSE message: ")},
        {R"({"type":"delta","data":5})", QStringLiteral("Failed to process SSE message: ")},
        {R"({"type":"progress","progress":{"step":"one"}})",
         QStringLiteral("Failed to parse progress data: ")},
        {R"({"type":"progress","progress":{"step":1.5}})", QStringLiteral("Failed to parse progress data: ")},
        // Out of the range of whole numbers: invalid, never converted.
        {R"({"type":"progress","progress":{"step":1e30}})",
         QStringLiteral("Failed to parse progress data: ")},
        {R"({"type":"progress","progress":{"step":-1e30}})",
         QStringLiteral("Failed to parse progress data: ")},
        {R"({"progress":{"details":[1]}})", QStringLiteral("Failed to parse progress data: ")},
        {R"({"type":"urls","data":[1]})", QStringLiteral("Failed to parse URLs data: ")},
        {R"({"urls":{"referenced_urls":[{"title":3}]}})", QStringLiteral("Failed to parse URLs data: ")},
    };
    for (const auto& [data, prefix] : cases) {
        SCOPED_TRACE(data);
        const std::optional<StreamedResponseData> item = readChatEvent(QString::fromUtf8(data));
        // Has to stop the test here, because the next lines dereference both the item and its
        // error.
        ASSERT_TRUE(item && item->error);
        EXPECT_TRUE(item->error->startsWith(prefix)) << item->error->toStdString();
        // Something must follow the prefix, so the cause of the failure is passed on too.
        EXPECT_GT(item->error->size(), prefix.size());
    }
}

TEST(ProgressInfoTest, DetailsDisplaySummarisesQueriesOrUrls) {
    // Two queries are listed and the rest counted: for a to e that is a, b and 5 − 2 = 3 others.
    // Queries take precedence over urls, but a null value counts as absent, so the fourth row
    // falls through to the number of sites, 2. With neither key the text is empty.
    const QList<std::pair<const char*, QString>> cases = {
        {R"({"queries":["a","b","c"]})", QString::fromUtf8("검색어: a, b 외 1개")},
        {R"({"queries":["a","b"]})", QString::fromUtf8("검색어: a, b")},
        {R"({"queries":["a","b","c","d","e"],"urls":[1]})", QString::fromUtf8("검색어: a, b 외 3개")},
        {R"({"queries":null,"urls":["x","y"]})", QString::fromUtf8("추출 대상: 2개 사이트")},
        {R"({"other":1})", QString()},
    };
    for (const auto& [details, shown] : cases) {
        SCOPED_TRACE(details);
        ProgressInfo info;
        info.details = QJsonDocument::fromJson(details).object();
        EXPECT_EQ(info.detailsDisplay(), shown);
    }
    // Having no details at all gives the same empty text as details without a known key.
    EXPECT_EQ(ProgressInfo{}.detailsDisplay(), QString());
}

}  // namespace
}  // namespace app
