/*
 * Checks that attribute keys keep the order they were set in when a delta is written as JSON text,
 * while equality ignores that order. Some tests drive a RichTextController with formatText and
 * read the result through its document's delta; the others build or parse Delta values directly.
 * Texts are compared character by character, so a moved key fails even where two deltas are equal.
 * Results are also held against Qt's JSON classes, whose objects do not keep the order of keys, so
 * those comparisons depend on equality being blind to order.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <functional>

#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"
#include "tests/platform/richtext/model_json.h"
#include "tests/support/qt_printers.h"

namespace norv::richtext {
namespace {

using test::delta;
using test::jsonText;

// One row of the order table. Each row gets a fresh controller, so no row sees attributes left by
// another.
struct OrderCase {
    const char* name;
    std::function<void(RichTextController&)> edit;  // on a controller holding "abc\n"
    const char* expected;                           // the document's text form
};

TEST(AttributeOrder, TextFormListsKeysInTheOrderTheyWereSet) {
    const auto red = Attribute::color(QStringLiteral("#ff0000"));
    const OrderCase cases[] = {
        {"one key", [](RichTextController& c) { c.formatText(0, 3, Attribute::bold()); },
         R"([{"insert":"abc","attributes":{"bold":true}},{"insert":"\n"}])"},
        {"several keys, not in alphabetical order",
         [&](RichTextController& c) {
             // Neither alphabetical nor reverse alphabetical, so an output sorted either way would
             // fail: underline, color, bold.
             c.formatText(0, 3, Attribute::underline());
             c.formatText(0, 3, red);
             c.formatText(0, 3, Attribute::bold());
         },
         R"([{"insert":"abc","attributes":{"underline":true,"color":"#ff0000","bold":true}},{"insert":"\n"}])"},
        {"a key set again keeps its place",
         [&](RichTextController& c) {
             c.formatText(0, 3, red);
             c.formatText(0, 3, Attribute::bold());
             // Only the value changes here. Color was set first, so it stays ahead of bold with
             // its new value #0000ff.
             c.formatText(0, 3, Attribute::color(QStringLiteral("#0000ff")));
         },
         R"([{"insert":"abc","attributes":{"color":"#0000ff","bold":true}},{"insert":"\n"}])"},
        {"a key removed and set again goes last",
         [&](RichTextController& c) {
             c.formatText(0, 3, Attribute::italic());
             c.formatText(0, 3, Attribute::bold());
             // The unset drops italic entirely and leaves only bold; the next call then appends
             // italic as a new key. If the removal left a placeholder, italic would return to the
             // front.
             c.formatText(0, 3, Attribute::italic().unset());
             c.formatText(0, 3, Attribute::italic());
         },
         R"([{"insert":"abc","attributes":{"bold":true,"italic":true}},{"insert":"\n"}])"},
        {"block keys on the line break",
         [](RichTextController& c) {
             // A block attribute goes to the line break even with length 0 at index 0: the break
             // sits at position 3, and "abc" stays without attributes.
             c.formatText(0, 0, Attribute::list(list_values::checked));
             c.formatText(0, 0, Attribute::align(QStringLiteral("center")));
             c.formatText(0, 0, Attribute::indent(1));
         },
         R"([{"insert":"abc"},{"insert":"\n","attributes":{"list":"checked","align":"center","indent":1}}])"},
        {"part of a run keeps the order of the whole run",
         [&](RichTextController& c) {
             c.formatText(0, 3, Attribute::strike());
             c.formatText(0, 3, Attribute::background(QStringLiteral("#00ff00")));
             // Covers only position 1, so the run "abc" splits into three. The middle piece
             // appends bold after the two keys it had, and the outer pieces keep theirs untouched.
             c.formatText(1, 1, Attribute::bold());
         },
         R"([{"insert":"a","attributes":{"strike":true,"background":"#00ff00"}},)"
         R"({"insert":"b","attributes":{"strike":true,"background":"#00ff00","bold":true}},)"
         R"({"insert":"c","attributes":{"strike":true,"background":"#00ff00"}},{"insert":"\n"}])"},
    };
    for (const OrderCase& c : cases) {
        RichTextController controller(Document(delta(R"([{"insert":"abc\n"}])")));
        c.edit(controller);
        const Delta document = controller.document().toDelta();
        EXPECT_EQ(document.toJsonText(), QString::fromUtf8(c.expected)) << c.name;
        // The text form reads back as the same operation list.
        EXPECT_EQ(Delta::fromJson(QJsonDocument::fromJson(document.toJsonText().toUtf8()).array()), document)
            << c.name;
    }
}

// Two attribute sets are equal when they hold the same keys with the same values, whatever the
// order.
TEST(AttributeOrder, EqualityIgnoresTheOrder) {
    const Attributes boldFirst{{keys::bold, true}, {keys::color, QStringLiteral("#ff0000")}};
    const Attributes colorFirst{{keys::color, QStringLiteral("#ff0000")}, {keys::bold, true}};
    EXPECT_EQ(boldFirst, colorFirst);
    EXPECT_NE(boldFirst.toJsonText(), colorFirst.toJsonText());
    EXPECT_NE(boldFirst, (Attributes{{keys::bold, true}, {keys::color, QStringLiteral("#0000ff")}}));
    EXPECT_NE(boldFirst, (Attributes{{keys::bold, true}}));
    // Same number of entries and the same two values, but the second key differs, so comparing
    // sizes or values alone would not pass.
    EXPECT_NE(boldFirst, (Attributes{{keys::bold, true}, {keys::italic, QStringLiteral("#ff0000")}}));

    // Runs formatted alike in another order are one run.
    Delta joined;
    // The second insert finds attributes equal to those of the last operation and extends it
    // instead of adding another, which leaves one operation with the text "abcd".
    joined.insert(QStringLiteral("ab"), boldFirst).insert(QStringLiteral("cd"), colorFirst);
    ASSERT_EQ(joined.ops().size(), 1u);
    EXPECT_EQ(joined.ops().front().text(), QStringLiteral("abcd"));
}

TEST(AttributeOrder, TextFormWritesValuesAsJsonDoes) {
    // Chosen for the places where JSON writers differ: escaped quotes and control characters, text
    // beyond ASCII, surrogate halves without their partner, very large numbers and nested
    // containers.
    const QJsonValue values[] = {
        QStringLiteral("plain"),
        QStringLiteral("quote \" backslash \\ slash /"),
        QStringLiteral("line\nbreak\ttab\rreturn\bback\fform"),
        QString(QChar(0x01)) + QChar(0x1F) + QChar(0x7F),
        QStringLiteral("한글 and 😀"),
        QString(QChar(0xD800)) + QStringLiteral("x"),
        QString(QChar(0xDC00)),
        true,
        false,
        QJsonValue::Null,
        3,
        -2.5,
        1e300,
        QJsonArray{1, QStringLiteral("a")},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("n1")}},
    };
    for (const QJsonValue& value : values) {
        // The value is wrapped in an array to get the reference text, so the hand-built text needs
        // the same brackets around it.
        const QString expected = jsonText(QJsonArray{value});
        QString written = QStringLiteral("[");
        appendJsonText(written, value);
        written += QLatin1Char(']');
        EXPECT_EQ(written, expected);
    }

    Delta withEmbed;
    // The embed's data is a string that happens to hold JSON. It must come out as an escaped
    // string, not as a nested object.
    withEmbed.insert(Embed{QStringLiteral("noteLink"), QStringLiteral(R"({"id":"n1"})")},
                     Attributes{{keys::link, QStringLiteral("x")}});
    // A null in a retain means that the attribute is to be removed, so it has to be written out as
    // null rather than skipped.
    withEmbed.retain(2, Attributes{{keys::bold, QJsonValue::Null}}).remove(3);
    EXPECT_EQ(withEmbed.toJsonText(),
              QStringLiteral(R"([{"insert":{"noteLink":"{\"id\":\"n1\"}"},"attributes":{"link":"x"}},)"
                             R"({"retain":2,"attributes":{"bold":null}},{"delete":3}])"));
}

TEST(AttributeOrder, TextFormReadsBackInItsOrder) {
    // Each reads back as the same text.
    const char* const texts[] = {
        R"([{"insert":"a","attributes":{"bold":true}},{"insert":"\n"}])",
        R"([{"insert":"a","attributes":{"underline":true,"color":"#ff0000","bold":true}},{"insert":"\n"}])",
        R"([{"insert":"xy","attributes":{"b":1,"a":2}},{"insert":"\n"}])",
        R"([{"insert":{"image":"p.png"},"attributes":{"width":30,"height":20,"style":"w"}},{"insert":"\n"}])",
        R"([{"insert":"q","attributes":{"z\"q":true,"aé":"v"}},{"insert":"\n","attributes":{"list":"checked","indent":1}}])",
        R"([{"insert":"m","attributes":{"zeta":{"inner":1},"alpha":[1,2]}},{"insert":"\n"}])",
    };
    for (const char* text : texts) {
        const QString written = QString::fromUtf8(text);
        const Delta read = Delta::fromJsonText(written);
        EXPECT_EQ(read.toJsonText(), written);
        // The path through QJsonDocument loses the order of the keys, so this compares content
        // only; the line before it checks the order.
        EXPECT_EQ(read, Delta::fromJson(QJsonDocument::fromJson(QByteArray(text)).array())) << text;
    }
    // Runs formatted alike in another order join, in the order of the first.
    EXPECT_EQ(
        Delta::fromJsonText(
            QStringLiteral(
                R"([{"insert":"x","attributes":{"b":1,"a":2}},{"insert":"y","attributes":{"a":2,"b":1}}])"))
            .toJsonText(),
        QStringLiteral(R"([{"insert":"xy","attributes":{"b":1,"a":2}}])"));
    // Blanks, escapes and the members' order do not matter; the keys' order does.
    const Delta spaced = Delta::fromJsonText(QStringLiteral(
        "[ {\"attributes\" : { \"ital\\u0069c\" : true , \"bold\" : true } , \"insert\" : \"t\" } ]"));
    EXPECT_EQ(spaced.toJsonText(),
              QStringLiteral(R"([{"insert":"t","attributes":{"italic":true,"bold":true}}])"));

    // In turn: an array that is never closed, an object at the top level, an element that is not
    // an object, and an operation of no known kind.
    const char* const refused[] = {R"([{"insert":"a")", R"({"insert":"a"})", R"(["a"])", R"([{"bogus":1}])"};
    for (const char* text : refused)
        EXPECT_THROW(Delta::fromJsonText(QString::fromUtf8(text)), DeltaError) << text;
}

}  // namespace
}  // namespace norv::richtext
