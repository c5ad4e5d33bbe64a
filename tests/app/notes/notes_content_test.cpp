/*
 * Pins down how note content is read and written at its JSON edges: link payloads, the links found
 * in a document, image sizes and placeholder text. The tests feed literal input to a helper and
 * compare the result, mostly from tables of cases. Link payloads tie several helpers together,
 * since what findLinks returns is passed on to readLinkPayload or pdfFileName, and what
 * writeLinkPayload produces must read back unchanged.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "app/features/notes/models/note_content.h"
#include "tests/support/json.h"
#include "tests/support/qt_printers.h"

namespace app {
namespace {

using namespace note_content;

using norv::test::jsonArray;
using norv::test::jsonObject;
using norv::test::jsonValue;

TEST(NoteContent, ReadsLinkPayloadsInEveryForm) {
    struct Case {
        const char* name;
        QJsonValue payload;
        // An absent id and an empty id differ. Absent marks a legacy link whose whole text is the
        // title, while a JSON object with a null or missing id yields an empty string and does not
        // count as legacy.
        std::optional<QString> id;
        std::optional<QString> title;
    };
    // Being valid JSON is not enough to make a payload a link object. "42", "true" and "[1,2]"
    // parse, yet stay plain titles, and so does an object whose id is a number. A numeric title,
    // in contrast, is just dropped and the id kept.
    const Case cases[] = {
        {"json text", QStringLiteral(R"({"id":"n1","title":"회의록"})"), "n1", QStringLiteral("회의록")},
        {"json text without title", QStringLiteral(R"({"id":"n1"})"), "n1", std::nullopt},
        {"json text with null id", QStringLiteral(R"({"id":null,"title":"t"})"), QString(), "t"},
        {"json text without id", QStringLiteral(R"({"title":"t"})"), QString(), "t"},
        {"json text with a numeric title", QStringLiteral(R"({"id":"n1","title":5})"), "n1", std::nullopt},
        {"decoded object", jsonValue(R"({"id": "n2", "title": "canvas"})"), "n2", "canvas"},
        {"legacy title", QStringLiteral("Old note"), std::nullopt, "Old note"},
        {"legacy json number", QStringLiteral("42"), std::nullopt, "42"},
        {"legacy json boolean", QStringLiteral("true"), std::nullopt, "true"},
        {"legacy quoted string", QStringLiteral(R"("quoted")"), std::nullopt, R"("quoted")"},
        {"legacy json array", QStringLiteral("[1,2]"), std::nullopt, "[1,2]"},
        {"object with numeric id (text)", QStringLiteral(R"({"id":7,"title":"t"})"), std::nullopt,
         R"({"id":7,"title":"t"})"},
        {"object with numeric id (decoded)", jsonValue(R"({"id": 7})"), std::nullopt, R"({"id":7})"},
        {"broken json", QStringLiteral(R"({"id":"n1")"), std::nullopt, R"({"id":"n1")"},
    };
    for (const Case& c : cases) {
        const LinkTarget target = readLinkPayload(c.payload);
        EXPECT_EQ(target.id, c.id) << c.name;
        EXPECT_EQ(target.title, c.title) << c.name;
        EXPECT_EQ(target.isLegacy(), !c.id.has_value()) << c.name;
    }
}

TEST(NoteContent, WritesLinkPayloadsInFixedOrderWithoutEscapingLetters) {
    struct Case {
        QString id, title, expected;
    };
    const Case cases[] = {
        {"n1", "회의록", R"({"id":"n1","title":"회의록"})"},
        {"b", "a \"quoted\" \\ path", R"({"id":"b","title":"a \"quoted\" \\ path"})"},
        {"c", "two\nlines\t", R"({"id":"c","title":"two\nlines\t"})"},
        {"d", QString(QChar(0x01)), R"({"id":"d","title":"\u0001"})"},
    };
    for (const Case& c : cases) {
        const QString written = writeLinkPayload(c.id, c.title);
        EXPECT_EQ(written, c.expected);
        // What is written reads back as the same link.
        EXPECT_EQ(readLinkPayload(written), (LinkTarget{c.id, c.title})) << written.toStdString();
    }
}

TEST(NoteContent, FindsTheLinksOfADocumentInOrder) {
    // Eight operations hold three links. The image, the rule and the text that merely mentions
    // "#noteLink" must not be counted.
    const QJsonArray document = jsonArray(R"([
        {"insert": "see "},
        {"insert": {"noteLink": "{\"id\":\"n1\",\"title\":\"a\"}"}},
        {"insert": {"image": "/tmp/x.png"}, "attributes": {"width": 10}},
        {"insert": {"pdfLink": "paper.pdf"}},
        {"insert": "#noteLink text\n"},
        {"insert": {"canvasLink": "Legacy board"}},
        {"insert": {"hr": ""}},
        {"insert": "\n"}])");
    const QList<DocumentLink> links = findLinks(document);
    ASSERT_EQ(links.size(), 3);
    EXPECT_EQ(links[0].kind, LinkKind::Note);
    EXPECT_EQ(readLinkPayload(links[0].payload).id, QStringLiteral("n1"));
    EXPECT_EQ(links[1].kind, LinkKind::Pdf);
    EXPECT_EQ(pdfFileName(links[1].payload), QStringLiteral("paper.pdf"));
    EXPECT_EQ(links[2].kind, LinkKind::Canvas);
    EXPECT_TRUE(readLinkPayload(links[2].payload).isLegacy());
    EXPECT_EQ(readLinkPayload(links[2].payload).title, QStringLiteral("Legacy board"));
}

TEST(NoteContent, ReadsImageSizesFromAttributesStyleOrDefaults) {
    struct Case {
        const char* attributes;
        double width, height;
    };
    // Width and height are resolved separately, first from the attribute, then from the style,
    // then from the defaults 300 and 200. So width 500 beside a style of 64 by 32 gives 500 by 32,
    // and "auto" falls through to the style. "-90.25em" reads as 90.25: sign and unit are dropped.
    const Case cases[] = {
        {"{}", 300, 200},
        {R"({"width": 320, "height": 180.5})", 320, 180.5},
        {R"({"width": "320px", "height": "-90.25em"})", 320, 90.25},
        {R"({"style": "width: 410.00; height: 220.00;"})", 410, 220},
        {R"({"style": "Width : 150; HEIGHT   :  75.5px;"})", 150, 75.5},
        {R"({"width": "auto", "style": "width: 64; height: 32;"})", 64, 32},
        {R"({"width": 500, "style": "width: 64; height: 32;"})", 500, 32},
        {R"({"width": true, "height": null})", 300, 200},
        {R"({"style": "width:; height: abc"})", 300, 200},
    };
    for (const Case& c : cases) {
        const QSizeF size = imageSize(jsonObject(c.attributes));
        EXPECT_DOUBLE_EQ(size.width(), c.width) << c.attributes;
        EXPECT_DOUBLE_EQ(size.height(), c.height) << c.attributes;
    }
    // Both numbers are written with two decimals, so 180.456 is rounded to 180.46.
    EXPECT_EQ(imageStyle(320, 180.456), QStringLiteral("width: 320.00; height: 180.46;"));
    EXPECT_TRUE(isRemoteImage(QStringLiteral("https://host/note-images/a.png")));
    EXPECT_FALSE(isRemoteImage(QStringLiteral("/home/u/a.png")));
}

TEST(NoteContent, RemovesPlaceholderTextAndKeysBeforeStoring) {
    // The boolean true marks a run for removal. The runs with "yes" and false keep their content
    // and lose just the key.
    const QJsonArray withHints = jsonArray(R"([
        {"insert": "Title"},
        {"insert": "\n", "attributes": {"header": 1}},
        {"insert": "제목을 입력하세요", "attributes": {"color": "#9E9E9E", "placeholder": true}},
        {"insert": "\n", "attributes": {"header": 2}},
        {"insert": "kept", "attributes": {"placeholder": "yes", "bold": true}},
        {"insert": " more", "attributes": {"bold": true}},
        {"insert": {"hr": ""}, "attributes": {"placeholder": false}},
        {"insert": "\n"}])");
    QList<PlaceholderRun> taken;
    const QJsonArray cleaned = withoutPlaceholders(withHints, &taken);
    // Once the key is gone, "kept" and " more" carry equal attributes and join into one run. The
    // rule's attributes become empty and are left out altogether.
    EXPECT_EQ(cleaned, jsonArray(R"([
        {"insert": "Title"},
        {"insert": "\n", "attributes": {"header": 1}},
        {"insert": "\n", "attributes": {"header": 2}},
        {"insert": "kept more", "attributes": {"bold": true}},
        {"insert": {"hr": ""}},
        {"insert": "\n"}])"));
    ASSERT_EQ(taken.size(), 1);
    // "Title" takes five positions and its newline one, so the removed run began at 6.
    EXPECT_EQ(taken[0].position, 6);
    EXPECT_EQ(taken[0].text, QStringLiteral("제목을 입력하세요"));
    EXPECT_EQ(taken[0].attributes.value("placeholder"), QJsonValue(true));
    EXPECT_FALSE(QJsonDocument(cleaned).toJson().contains("placeholder"));

    // The horizontal rule round-trips as an embed whose only member holds the empty text.
    const QJsonObject rule = cleaned[4].toObject();
    EXPECT_EQ(rule.value("insert").toObject(), (QJsonObject{{"hr", ""}}));
    EXPECT_EQ(cleaned[5].toObject().value("insert").toString(), QStringLiteral("\n"));
}

}  // namespace
}  // namespace app
