/*
 * Checks that the bytes a DocumentJsonText writes for a document equal the compact text
 * QJsonDocument makes of the same operation list. One writer is kept through a run of writes while
 * the document is changed by compose or replaced by an edited copy, so whatever it carries from
 * one write to the next is put to the test. The documents come from a table, from strings with
 * control characters, from seeded random edits and from a list that passes through a filter before
 * it is written.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <random>

#include "platform/richtext/document.h"
#include "platform/richtext/document_json_text.h"
#include "tests/platform/richtext/model_json.h"
#include "tests/support/qt_printers.h"

namespace norv::richtext {
namespace {

using test::delta;

QByteArray qtText(const Delta& ops) {
    return QJsonDocument(ops.toJson()).toJson(QJsonDocument::Compact);
}

// Writes `document`, applies each change to that same document, and writes it again after each: every text
// is the one QJsonDocument writes of the operation list at that moment.
void expectWrittenAsQt(const char* name, Document document, const std::vector<Delta>& changes) {
    // The writer outlives the changes: a new one for each write would hide text left over from an
    // earlier state.
    DocumentJsonText writer;
    EXPECT_EQ(writer.write(document), qtText(document.toDelta())) << name << ": first write";
    for (size_t i = 0; i < changes.size(); ++i) {
        document.compose(changes[i]);
        EXPECT_EQ(writer.write(document), qtText(document.toDelta())) << name << ": after change " << i;
    }
}

TEST(DocumentJsonText, WritesWhatQtWritesBeforeAndAfterChanges) {
    struct Case {
        const char* name;
        const char* document;
        std::vector<const char*> changes;
    };
    // Offsets in a change count in the document left by the change before it. In the first case
    // "one\ntwo..." becomes "onxe\ntwo...", so the next retain of 5 stops at the "t" and the
    // delete takes "tw". In the second case offset 11 is the "i" of "item", so the fractional
    // indent is written on a piece of text.
    const Case cases[] = {
        {"plain lines join into one operation",
         R"([{"insert":"one\ntwo\n\nthree\n"}])",
         {R"([{"retain":2},{"insert":"x"}])", R"([{"retain":5},{"delete":2}])", R"([{"insert":"\n"}])"}},
        {"line formats split the text",
         R"([{"insert":"Title"},{"insert":"\n","attributes":{"header":1}},{"insert":"body\n"},)"
         R"({"insert":"item"},{"insert":"\n","attributes":{"list":"bullet","indent":2}}])",
         {R"([{"retain":5},{"retain":1,"attributes":{"header":null}}])",
          R"([{"retain":11},{"retain":1,"attributes":{"indent":2.5}}])"}},
        {"inline formats and embeds",
         R"([{"insert":"#tag","attributes":{"tag":"#tag"}},{"insert":" text "},)"
         R"({"insert":{"noteLink":"{\"id\":\"1\",\"title\":\"T\"}"}},{"insert":"\n"},)"
         R"({"insert":{"image":{"src":"a.png","width":3}}},{"insert":"\n"}])",
         {R"([{"retain":4},{"insert":"s"}])", R"([{"retain":1},{"retain":3,"attributes":{"tag":null}}])",
          R"([{"retain":12},{"delete":1}])"}},
        {"escapes, quotes and text that looks like a key",
         R"([{"insert":"a \"quoted\" \\ back\tslash\n"},)"
         R"({"insert":"\"insert\":\"x\"}","attributes":{"insert":{"insert":"y"}}},{"insert":"\n"}])",
         {R"([{"retain":3},{"insert":"\"}]"}])",
          R"([{"retain":26},{"insert":"z","attributes":{"b":"\""}}])"}},
        {"letters beyond ASCII",
         R"([{"insert":"노트 ✓ \ud83d\ude00 end\n두 번째\n"}])",
         {R"([{"retain":6},{"insert":"\ud83d\udc4d"}])",
          R"([{"retain":3},{"retain":2,"attributes":{"bold":true}}])"}},
        {"an empty document",
         R"([{"insert":"\n"}])",
         {R"([{"insert":"a"}])", R"([{"delete":1}])", R"([{"retain":1,"attributes":{"header":2}}])"}},
    };
    for (const Case& c : cases) {
        std::vector<Delta> changes;
        for (const char* change : c.changes) changes.push_back(delta(change));
        expectWrittenAsQt(c.name, Document(delta(c.document)), changes);
    }
}

TEST(DocumentJsonText, WritesControlCharactersAndLoneSurrogatesAsQtDoes) {
    Delta ops;
    ops.insert(QStringLiteral("nul ") + QChar(0) + QStringLiteral(" bell ") + QChar(7) +
               QStringLiteral(" del ") + QChar(0x7f) + QStringLiteral(" lone ") + QChar(0xd800) +
               QStringLiteral(" end"));
    ops.insert(QStringLiteral("\n"));
    // The bold attribute keeps this low surrogate in an operation of its own. The high one above
    // is followed by " end", so the two cannot pair up into one character.
    ops.insert(QString(QChar(0xdc00)), Attributes{{QStringLiteral("bold"), true}});
    ops.insert(QStringLiteral("\r\f\b\n"));
    expectWrittenAsQt("control characters", Document(ops), {delta(R"([{"retain":2},{"insert":"\u0001"}])")});
}

// Copies of one document written one after the other, as a document's snapshots are: random edits of
// text, formats and embeds, some of them made to lines of the copy written last.
TEST(DocumentJsonText, FollowsCopiesThroughRandomEdits) {
    std::mt19937 random(7);
    // Gives 0 to n - 1, so n must be above zero. The document's length qualifies, since its final
    // break is left in place by the edits below.
    const auto pick = [&random](int n) {
        return static_cast<qsizetype>(random() % static_cast<unsigned>(n));
    };
    const QString texts[] = {QStringLiteral("a"),      QStringLiteral("word "),   QStringLiteral("\n"),
                             QStringLiteral("노트\n"), QStringLiteral("\"q\"\\"), QStringLiteral("x\ny\n")};
    // Order matters, as the edits pick from the front: embeds use the first two, inserted text the
    // first three, retains all five. That keeps the null, which removes bold, out of inserts.
    const Attributes formats[] = {{},
                                  {{QStringLiteral("bold"), true}},
                                  {{QStringLiteral("tag"), QStringLiteral("#t")}},
                                  {{QStringLiteral("header"), 1}},
                                  {{QStringLiteral("bold"), QJsonValue()}}};
    DocumentJsonText writer;
    Document document(delta(R"([{"insert":"start\n"}])"));
    for (int round = 0; round < 300; ++round) {
        Document copy = document;
        for (int edit = 0; edit < 3; ++edit) {
            const qsizetype at = pick(static_cast<int>(copy.length()));
            Delta change;
            change.retain(at);
            switch (pick(4)) {
                case 0:
                    change.insert(texts[pick(6)], formats[pick(3)]);
                    break;
                case 1:
                    change.insert(Embed{QStringLiteral("hr"), QString()}, formats[pick(2)]);
                    break;
                case 2:
                    // The final break must stay. With length 5 and at 4 nothing is removed, and
                    // the change is a bare retain.
                    if (at + 1 < copy.length()) change.remove(1);
                    break;
                default:
                    // Covers 1 to 6 characters, cut off at the document's end. The final break may
                    // be among them, and an empty format changes nothing.
                    change.retain(std::min<qsizetype>(1 + pick(6), copy.length() - at), formats[pick(5)]);
                    break;
            }
            copy.compose(change);
        }
        document = copy;
        ASSERT_EQ(writer.write(document), qtText(document.toDelta())) << "round " << round;
    }
}

// A filter that drops operations and takes attributes away leaves the text of the filtered whole list.
TEST(DocumentJsonText, WritesLinesThroughTheFilter) {
    const auto withoutHints = [](const Delta& ops) {
        Delta kept;
        for (const Op& op : ops.ops()) {
            // Drops text only when the hint is exactly true. Text with a false hint stays and
            // merely loses the attribute, as does an embed.
            if (op.isText() && op.attributes().value(QStringLiteral("hint")) == QJsonValue(true)) continue;
            Attributes attributes = op.attributes();
            attributes.remove(QStringLiteral("hint"));
            Op copy = op;
            copy.setAttributes(attributes);
            // Without their hints, neighbours can end up with equal attributes. The literal text
            // expected below has such pieces joined into one insert.
            kept.push(copy);
        }
        return kept;
    };
    Document document(
        delta(R"([{"insert":"one "},{"insert":"type / for commands","attributes":{"hint":true}},)"
              R"({"insert":"\ntwo","attributes":{"hint":false}},{"insert":"\n"},)"
              R"({"insert":"gone","attributes":{"hint":true}},{"insert":"\nthree\n"}])"));
    DocumentJsonText writer(withoutHints);
    EXPECT_EQ(writer.write(document), qtText(withoutHints(document.toDelta())));
    // A second write with no change in between must give the same text, here spelled out so that
    // the filter is not checked only against itself.
    EXPECT_EQ(writer.write(document), QByteArray(R"([{"insert":"one \ntwo\n\nthree\n"}])"));
    document.compose(delta(R"([{"retain":2},{"insert":"!"}])"));
    EXPECT_EQ(writer.write(document), qtText(withoutHints(document.toDelta())));
}

}  // namespace
}  // namespace norv::richtext
