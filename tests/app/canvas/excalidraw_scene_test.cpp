/*
 * Checks the functions that turn stored or page-supplied drawing data into a scene and back into
 * script text. Stored text may first be unwrapped from a quoted string, then goes through the size
 * check and the parser, after which settings and files are normalised for loading. In the other
 * direction a scene is assembled from what the page reports. The cases are mostly tables of input
 * and expected output, with no state shared between tests.
 */
#include "app/features/canvas/views/excalidraw_scene.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include "platform/state/errors.h"
#include "tests/support/json.h"

namespace app {
namespace {

using norv::test::jsonObject;

// The "huge" text is all spaces and so no JSON either; expecting the size reason shows that size
// is checked before parsing. The "deeply nested" text has 5000 matching bracket pairs and must
// still be refused as invalid JSON.
TEST(ExcalidrawSceneTest, ParsingRejectsWhatIsNoSceneWithAReadableReason) {
    const struct {
        const char* what;
        QString text;
        const char* reason;  // empty: parses
    } cases[] = {
        {"scene", QStringLiteral(R"({"type":"excalidraw","elements":[]})"), ""},
        {"truncated", QStringLiteral(R"({"elements":[)"), "올바른 JSON이 아닙니다"},
        {"a list", QStringLiteral("[1,2]"), "JSON 객체가 아닙니다"},
        {"empty", QString(), "올바른 JSON이 아닙니다"},
        {"huge", QString(kMaxSceneTextLength + 1, u' '), "너무 큽니다"},
        {"deeply nested", QString(5000, u'[') + QString(5000, u']'), "올바른 JSON이 아닙니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (QString::fromUtf8(c.reason).isEmpty()) {
            EXPECT_NO_THROW(parseSceneText(c.text));
            continue;
        }
        try {
            parseSceneText(c.text);
            // Records a failure without leaving the test, so the remaining rows still run.
            ADD_FAILURE() << "parsed";
        } catch (const SceneFormatError& error) {
            EXPECT_TRUE(norv::describeError(error).contains(QString::fromUtf8(c.reason))) << error.what();
        }
    }
}

// The reason names the text's own size in UTF-8 and the limit, whichever form the text comes in.
TEST(ExcalidrawSceneTest, AnOverLargeSceneIsRefusedWithItsSizeAndTheLimit) {
    const QString limit = QStringLiteral("한도 4.0 MB");
    // Generic so that it takes a QString as well as the QByteArray from toUtf8. Both returns must
    // have the same type for the lambda's return type to be deduced.
    const auto reasonFor = [](const auto& text) {
        try {
            parseSceneText(text);
        } catch (const SceneFormatError& error) {
            return norv::describeError(error);
        }
        return QStringLiteral("parsed");
    };
    // One byte per character gives 5 * 1024 * 1024 bytes, reported as 5.0 MB, so an MB in these
    // messages is 1024 * 1024 bytes.
    const QString latin(5 * 1024 * 1024, u'a');
    EXPECT_EQ(reasonFor(latin), QStringLiteral("그림 데이터가 너무 큽니다 (5.0 MB, ") + limit + u')');
    EXPECT_EQ(reasonFor(latin.toUtf8()),
              QStringLiteral("그림 데이터가 너무 큽니다 (5.0 MB, ") + limit + u')');
    // 2 Mi characters of three bytes each: fewer units than the limit, more bytes.
    const QString korean(2 * 1024 * 1024, QChar(0xAC00));
    EXPECT_EQ(reasonFor(korean), QStringLiteral("그림 데이터가 너무 큽니다 (6.0 MB, ") + limit + u')');
    const QString atLimit(kMaxSceneTextLength, u' ');
    // Text of exactly the limit passes the size check and fails only as JSON, so the limit is
    // inclusive; one more space is refused below.
    EXPECT_TRUE(reasonFor(atLimit).contains(QStringLiteral("올바른 JSON이 아닙니다")));
    EXPECT_NO_THROW(checkSceneTextSize(atLimit));
    EXPECT_THROW(checkSceneTextSize(atLimit + u' '), SceneFormatError);
}

TEST(ExcalidrawSceneTest, Utf8LengthIsTheLengthOfTheEncodedText) {
    // The texts cover every UTF-8 width. "é가" takes 2 + 3 = 5 bytes, and the emoji, a surrogate
    // pair of two QChars, takes 4, so that text has 6 bytes from 4 units. U+07FF is the last
    // two-byte character and U+0800 the first three-byte one.
    const QString texts[] = {QString(), QStringLiteral("abc"), QStringLiteral("é가"),
                             QString::fromUcs4(U"x\U0001F600y", 3), QStringLiteral("\u07FF\u0800")};
    for (const QString& text : texts) EXPECT_EQ(utf8Length(text), text.toUtf8().size()) << text.toStdString();
}

TEST(ExcalidrawSceneTest, QuotedSceneTextIsUnwrappedOnce) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral(R"("{\"elements\":[],\"files\":{}}")"),
         QStringLiteral(R"({"elements":[],"files":{}})")},
        {QStringLiteral(R"({"elements":[]})"), QStringLiteral(R"({"elements":[]})")},
        // Quotes and backslashes inside the scene's own texts survive.
        {QStringLiteral(R"("{\"text\":\"say \\\"hi\\\" \\\\ ok\"}")"),
         QStringLiteral(R"({"text":"say \"hi\" \\ ok"})")},
        // Not a valid JSON string: the outer quotes go and \" becomes ".
        {QStringLiteral(R"("{\"a\":"1"}")"), QStringLiteral(R"({"a":"1"})")},
        {QStringLiteral("\""), QStringLiteral("\"")},
        {QStringLiteral("\"\""), QString()},
    };
    // A lone quote comes back unchanged because it has no partner to remove, while a pair of
    // quotes with nothing between them gives an empty text.
    for (const auto& c : cases) EXPECT_EQ(unwrapQuotedSceneText(c.text), c.expected) << c.text.toStdString();
    EXPECT_EQ(parseSceneText(unwrapQuotedSceneText(cases[0].text)),
              jsonObject(R"({"elements":[],"files":{}})"));
}

TEST(ExcalidrawSceneTest, SceneJsonFillsWhatThePageLeftOut) {
    const QJsonObject full =
        buildSceneJson(QJsonArray{QJsonObject{{"id", "a"}}}, jsonObject(R"({"theme":"dark"})"),
                       jsonObject(R"({"f":{"mimeType":"image/png"}})"));
    EXPECT_EQ(full.value("type"), QJsonValue("excalidraw"));
    EXPECT_EQ(full.value("version"), QJsonValue(2));
    EXPECT_TRUE(full.value("source").toString().startsWith("https://"));
    EXPECT_EQ(full.value("elements").toArray().size(), 1);
    EXPECT_EQ(full.value("appState"), QJsonValue(jsonObject(R"({"theme":"dark"})")));
    // A default QJsonValue is null, so this passes null twice and a string where an object
    // belongs. Each unusable part is replaced: elements by an empty array, settings by a white
    // background, files by an empty object.
    const QJsonObject empty = buildSceneJson(QJsonValue(), QJsonValue::Null, QJsonValue("x"));
    EXPECT_EQ(empty.value("elements"), QJsonValue(QJsonArray()));
    EXPECT_EQ(empty.value("appState"), QJsonValue(jsonObject(R"({"viewBackgroundColor":"#ffffff"})")));
    EXPECT_EQ(empty.value("files"), QJsonValue(QJsonObject()));
}

TEST(ExcalidrawSceneTest, StoredSettingsAreLaidOverTheDefaultsWithoutCollaborators) {
    // The overlay works key by key: "zoom" has no default and is kept, and the stroke colour,
    // which is not stored, comes from the defaults.
    const QJsonObject stored =
        loadSettings(jsonObject(R"({"theme":"dark","collaborators":{"x":1},"zoom":{"value":2}})"));
    EXPECT_EQ(stored.value("theme"), QJsonValue("dark"));
    EXPECT_FALSE(stored.contains("collaborators"));
    EXPECT_EQ(stored.value("zoom"), QJsonValue(jsonObject(R"({"value":2})")));
    EXPECT_EQ(stored.value("currentItemStrokeColor"), QJsonValue("#1e1e1e"));
    // Null settings yield the plain defaults, so comparing the whole object pins every default key
    // and value.
    const QJsonObject defaults = loadSettings(QJsonValue());
    EXPECT_EQ(
        defaults,
        jsonObject(R"({"viewBackgroundColor":"#ffffff","gridSize":null,"currentItemStrokeColor":"#1e1e1e",
                "currentItemBackgroundColor":"transparent","currentItemFillStyle":"solid",
                "currentItemStrokeWidth":2,"currentItemRoughness":1,"currentItemOpacity":100,"theme":"light"})"));
}

TEST(ExcalidrawSceneTest, OnlyLoadableFilesAreKeptAndNormalised) {
    const QJsonObject stored = jsonObject(R"({
        "kept": {"dataURL": "data:image/png;base64,AAAA", "mimeType": "image/png"},
        "dated": {"dataURL": "data:image/svg+xml;base64,AA", "mimeType": "image/svg+xml", "created": 5},
        "noMime": {"dataURL": "data:image/png;base64,AAAA"},
        "notBase64": {"dataURL": "data:image/png,AAAA", "mimeType": "image/png"},
        "web": {"dataURL": "https://example.com/x.png", "mimeType": "image/png"},
        "numberMime": {"dataURL": "data:image/png;base64,AAAA", "mimeType": 3},
        "text": "nope"
    })");
    QStringList log;
    const QJsonObject files = normalisedFiles(stored, 1234, &log);
    // QJsonObject returns its keys sorted, hence "dated" before "kept" although they were stored
    // the other way round.
    EXPECT_EQ(files.keys(), (QStringList{"dated", "kept"}));
    EXPECT_EQ(files.value("kept").toObject().value("id"), QJsonValue("kept"));
    // The number passed in only fills a missing creation time; the 5 stored with "dated" is left
    // as it is.
    EXPECT_EQ(files.value("kept").toObject().value("created"), QJsonValue(1234));
    EXPECT_EQ(files.value("dated").toObject().value("created"), QJsonValue(5));
    EXPECT_EQ(files.value("dated").toObject().value("mimeType"), QJsonValue("image/svg+xml"));
    EXPECT_TRUE(log.contains("파일 kept 정규화 완료"));
    // A missing field and a present but unusable one are logged differently: "noMime" lacks the
    // key, while "numberMime" has it with a number and falls under the invalid message.
    EXPECT_TRUE(log.contains("파일 noMime: 필수 필드(dataURL, mimeType) 누락으로 제외됨"));
    EXPECT_TRUE(log.contains("파일 notBase64: 유효하지 않은 dataURL 또는 mimeType 제외됨"));
    EXPECT_TRUE(log.contains("파일 web: 유효하지 않은 dataURL 또는 mimeType 제외됨"));
    EXPECT_TRUE(log.contains("파일 numberMime: 유효하지 않은 dataURL 또는 mimeType 제외됨"));
    EXPECT_TRUE(log.contains("파일 text: 올바르지 않은 객체 형식으로 제외됨"));
    // The log argument may be left out, and a value that is no object counts as having no files.
    EXPECT_TRUE(normalisedFiles(QJsonValue("not files"), 1).isEmpty());
}

TEST(ExcalidrawSceneTest, LiteralsAreValidScriptText) {
    EXPECT_EQ(jsonLiteral(QJsonValue("a\"b\\c")), QStringLiteral(R"("a\"b\\c")"));
    // JSON allows a raw U+2028 in a string, but JavaScript before ES2019 treats it as a line end
    // inside a literal, so it has to be escaped.
    EXPECT_EQ(jsonLiteral(QJsonValue(QString(QChar(0x2028)))), QStringLiteral(R"("\u2028")"));
    EXPECT_EQ(jsonLiteral(QJsonArray{1, "x"}), QStringLiteral(R"([1,"x"])"));
    EXPECT_EQ(jsonLiteral(QJsonValue::Null), QStringLiteral("null"));
}

}  // namespace
}  // namespace app
