/*
 * Checks that the hand-written scan of an OpenAI stream piece agrees with `QJsonDocument`, which
 * takes over whatever the scan declines. Each row of a table holds a piece, whether the scan
 * should read it, and the step it should give. The loop runs the scan alone, compares its fields
 * with those from the document, and then sends the same piece through `readEvent`, the full path
 * that a stream takes. A scan that misreads a piece is therefore caught apart from one that merely
 * declines it.
 */
#include "platform/llm/openai_piece.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <optional>

#include "platform/llm/chat_model.h"
#include "platform/llm/provider_protocols.h"
#include "tests/support/qt_printers.h"

namespace norv::llm {
namespace {

// What QJsonDocument makes of a piece: its fields, or nothing when it is no object or reports an error.
std::optional<OpenAIPieceFields> documentFields(const QString& text) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // A piece with a top-level "error" field also gives nothing here, although it is valid JSON.
    // `readEvent` throws for such a piece, and the loop below expects an empty result wherever it
    // throws.
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        document.object().contains(u"error"))
        return std::nullopt;
    return openAIPieceFields(document.object());
}

// The text fields default to empty, so a row names only what its piece should yield. For a piece
// that `readEvent` refuses they are not compared.
struct PieceCase {
    const char* name;
    QString json;
    bool scanned;  // read by the scan, not left to QJsonDocument
    QString content = {};
    QString reasoning = {};  // as the step carries it
    QString finishReason = {};
};

// Reads the literal as UTF-8 explicitly. Most rows pass raw strings, so their backslashes reach
// the parser as JSON escapes and are not resolved by the compiler.
QString utf8(const char* text) {
    return QString::fromUtf8(text);
}

// The text of a piece `depth` arrays deep inside an ignored field.
QString nested(int depth) {
    // `nested(2)` gives `{"x":[[]],"choices":...}`. Both strings go into one `arg` call, which
    // fills the two places in a single pass. The depths 60 and 70 used below lie on either side of
    // what the scan follows.
    return QStringLiteral(R"({"x":%1%2,"choices":[{"delta":{"content":"a"}}]})")
        .arg(QString(depth, u'['), QString(depth, u']'));
}

TEST(OpenAIPiece, TheScanReadsWhatQJsonDocumentReadsOrLeavesThePieceToIt) {
    // Mixes Hangul, an emoji, nulls and fields that are not needed, so the scan has to step over
    // values of several kinds to reach the content.
    const QString typical = utf8(R"({"id":"gen-1","object":"chat.completion.chunk","created":1719000000,)"
                                 R"("choices":[{"index":0,"delta":{"role":"assistant","content":"안녕 😀 "},)"
                                 R"("logprobs":null,"finish_reason":null}],"usage":null})");
    // Rows marked true must be read by the scan, the others declined. A declined piece can still
    // have a text: for a repeated "content" of "a" and then "b", `QJsonDocument` keeps the last,
    // so "b" is expected. In the escapes row the literal is split before "A", because a C++ hex
    // escape takes in every hex digit that follows it, and "A" is one.
    const PieceCase cases[] = {
        {"a typical piece", typical, true, utf8("안녕 😀 ")},
        {"space everywhere", utf8(" {\n\t\"choices\" : [ { \"delta\" : { \"content\" : \"a\" } } ] }\r\n"),
         true, utf8("a")},
        {"escapes", utf8(R"({"choices":[{"delta":{"content":"\"\\\/\b\f\n\r\t\u00e9\u0041"}}]})"), true,
         utf8("\"\\/\b\f\n\r\t\xC3\xA9"
              "A")},
        {"reasoning_content first",
         utf8(R"({"choices":[{"delta":{"reasoning":"r","reasoning_content":"rc"}}]})"),
         true,
         {},
         utf8("rc")},
        {"reasoning when reasoning_content is empty",
         utf8(R"({"choices":[{"delta":{"reasoning_content":"","reasoning":"r"}}]})"),
         true,
         {},
         utf8("r")},
        {"finish reason",
         utf8(R"({"choices":[{"delta":{},"finish_reason":"stop"}]})"),
         true,
         {},
         {},
         utf8("stop")},
        {"the usage piece", utf8(R"({"choices":[],"usage":{"prompt_tokens":5,"total_tokens":-1.5e+10}})"),
         true},
        {"choices not a list", utf8(R"({"choices":{"delta":{"content":"a"}}})"), true},
        {"first choice not an object", utf8(R"({"choices":[1,{"delta":{"content":"a"}}]})"), true},
        {"only the first choice",
         utf8(R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})"), true, utf8("a")},
        {"a content that is no text", utf8(R"({"choices":[{"delta":{"content":12,"reasoning":true}}]})"),
         true},
        {"numbers of every strict form", utf8(R"({"n":[0,-0,10,-1.25,2e5,3E-7,4e+02],"choices":[]})"), true},
        {"keys the kit does not read may repeat",
         utf8(R"({"id":1,"id":2,"choices":[{"delta":{"content":"a"}}]})"), true, utf8("a")},
        {"nesting the scan still follows", nested(60), true, utf8("a")},
        // Left to QJsonDocument, which reads them the same way or refuses them.
        {"a repeated content", utf8(R"({"choices":[{"delta":{"content":"a","content":"b"}}]})"), false,
         utf8("b")},
        {"a repeated choices", utf8(R"({"choices":[],"choices":[{"delta":{"content":"b"}}]})"), false,
         utf8("b")},
        {"an escaped key", utf8(R"({"choices":[{"delta":{"cont\u0065nt":"a"}}]})"), false, utf8("a")},
        {"an escaped surrogate pair", utf8(R"({"choices":[{"delta":{"content":"\ud83d\ude00"}}]})"), false,
         utf8("😀")},
        {"an error", utf8(R"({"error":{"message":"x"},"choices":[]})"), false},
        {"a control character", utf8("{\"choices\":[{\"delta\":{\"content\":\"a\x01\"}}]}"), false,
         utf8("a\x01")},
        {"an unknown escape", utf8(R"({"choices":[{"delta":{"content":"\x"}}]})"), false, utf8("x")},
        {"a lax number", utf8(R"({"n":1.,"choices":[{"delta":{"content":"a"}}]})"), false, utf8("a")},
        {"a number out of range", utf8(R"({"n":1e999,"choices":[]})"), false},
        {"a long number", utf8(R"({"n":1234567890123456789012345,"choices":[]})"), false},
        {"deep nesting", nested(70), false, utf8("a")},
        {"a trailing comma", utf8(R"({"choices":[],})"), false},
        {"text after the object", utf8(R"({"choices":[]} x)"), false},
        {"an array", utf8(R"([{"choices":[]}])"), false},
        {"a cut piece", utf8(R"({"choices":[{"delta":{"content":"a)"), false},
        // UTF-8 has no lone surrogates: the text sent to QJsonDocument holds "?" in its place.
        {"a lone surrogate",
         QStringLiteral(R"({"choices":[{"delta":{"content":"a%1"}}]})").arg(QChar(0xD800)), false,
         utf8("a?")},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<OpenAIPieceFields> scanned = scanOpenAIPiece(c.json);
        // Checked in both directions. A piece that the scan declines without need would still give
        // the right step through `QJsonDocument`, so only this line would show it.
        EXPECT_EQ(scanned.has_value(), c.scanned);
        // Whatever the scan reads, QJsonDocument reads the same.
        if (scanned) {
            EXPECT_EQ(documentFields(c.json), scanned);
        }
        // And the piece's step is the same whichever way it was read.
        SseEvent event;
        event.data = c.json;
        // Optional because the step is assigned inside the `try` block and read after it.
        std::optional<StreamStep> step;
        try {
            step = openAIWire().readEvent(event, QStringLiteral("openai"));
        } catch (const ChatModelError& error) {
            // An exception is acceptable only for a piece that the scan left alone and the
            // document gives no fields for. There is no step to compare then, so the loop goes on
            // to the next row.
            EXPECT_FALSE(c.scanned);
            EXPECT_FALSE(documentFields(c.json).has_value()) << error.message().toStdString();
            continue;
        }
        EXPECT_EQ(step->chunk.text, c.content);
        // One value from two possible fields: "reasoning_content" wins when it is not empty,
        // otherwise "reasoning" is used.
        EXPECT_EQ(step->chunk.reasoning, c.reasoning);
        EXPECT_EQ(step->finishReason, c.finishReason);
    }
}

}  // namespace
}  // namespace norv::llm
