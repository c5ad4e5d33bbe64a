#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <algorithm>
#include <functional>

#include "app/common/utils/tag_utils.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"
#include "tests/app/notes/note_save_test_fixture.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

namespace rt = norv::richtext;

const QString kTag = QStringLiteral("tag");

// The marking done over the whole document, as a reference: every "tag" cleared, then every match marked.
rt::Document markedWhole(const rt::Document& document) {
    rt::RichTextController marker(document);
    const QList<TagMatch> matches = findTagMatches(marker.document().toPlainText());
    marker.formatText(0, marker.document().length(), rt::Attribute::custom(kTag, QJsonValue::Null));
    for (const TagMatch& match : matches) {
        const QString tag = normalizeTag(match.body);
        if (!tag.isEmpty())
            marker.formatText(match.start, match.end - match.start, rt::Attribute::custom(kTag, tag));
    }
    return marker.document();
}

// The marked runs of a document, "text=value", neighbouring leaves of one value joined.
QStringList taggedRuns(const rt::Document& document) {
    QStringList runs;
    QString text;
    QJsonValue value;
    const auto flush = [&] {
        if (!text.isEmpty()) runs.append(text + QLatin1Char('=') + value.toString());
        text.clear();
        value = QJsonValue();
    };
    for (qsizetype i = 0; i < document.lineCount(); ++i) {
        for (const rt::Leaf& leaf : document.line(i).leaves) {
            const QJsonValue tag = leaf.attributes.value(kTag);
            if (tag.isUndefined() || tag.isNull() || tag != value) flush();
            if (tag.isUndefined() || tag.isNull()) continue;
            value = tag;
            text += leaf.isEmbed ? QString(rt::kEmbedChar) : leaf.text;
        }
        flush();
    }
    return runs;
}

QJsonObject tagOp(const QString& insert, QJsonObject attributes = {}) {
    QJsonObject o{{"insert", insert}};
    if (!attributes.isEmpty()) o.insert(QStringLiteral("attributes"), attributes);
    return o;
}

class NoteScreenTagsTest : public NoteSaveFixture {
protected:
    // Types `text` at `position` one character at a time, marking after each, as the change handler does.
    void type(qsizetype position, const QString& text) {
        for (const QChar c : text) {
            editor().replaceText(position++, 0, QString(c));
            state->applyInlineTagStyles();
        }
    }
};

TEST_F(NoteScreenTagsTest, MarkingChangedLinesEqualsMarkingTheWholeDocument) {
    addNote(QStringLiteral("Tags"));
    NoteScreenState& s = startWith(0);
    struct Case {
        const char* name;
        QJsonArray content;
        std::function<void()> edit;
        QStringList runs;
    };
    const QList<Case> cases{
        {"typing a tag and a blank marks the whole run in lower case",
         {tagOp("note\n")},
         [this] { type(4, QStringLiteral(" #Idea ")); },
         {"#Idea=#idea"}},
        {"a # after a letter starts no tag; of two joined tags only the first counts",
         {tagOp("x#a #a#b\n")},
         [this] { type(8, QStringLiteral(" ")); },
         {"#a=#a"}},
        {"a body of punctuation only is not marked",
         {tagOp("#!!! and\n")},
         [this] { type(8, QStringLiteral(" #ok")); },
         {"#ok=#ok"}},
        {"deleting the # removes the mark at once",
         {tagOp("a #tag b\n")},
         [this] { editor().replaceText(2, 1, QString()); },
         {}},
        {"making part of a tag bold keeps the whole tag marked",
         {tagOp("#tagged x\n")},
         [this] {
             editor().formatText(1, 3, rt::Attribute::bold());
             type(9, QStringLiteral("y"));
         },
         {"#tagged=#tagged"}},
        {"stale marks without any # go",
         {tagOp("plain", {{"tag", "#old"}}), tagOp(" text\n"), tagOp("more", {{"tag", "#x"}}), tagOp("\n")},
         [this] { type(0, QStringLiteral("a")); },
         {}},
        {"joining two lines re-reads the joined line",
         {tagOp("#a\nb #c\n")},
         [this] { editor().replaceText(2, 1, QString()); },
         {"#ab=#ab", "#c=#c"}},
        {"a line break inside a tag splits it",
         {tagOp("#abc\n")},
         [this] { editor().replaceText(2, 0, QStringLiteral("\n")); },
         {"#a=#a"}},
        {"a letter before the # unmarks the tag",
         {tagOp("#tag\n")},
         [this] { editor().replaceText(0, 0, QStringLiteral("x")); },
         {}},
        {"pasted lines are marked, the lines around them too",
         {tagOp("first #one\nlast\n")},
         [this] { editor().replaceText(11, 0, QStringLiteral("two #Two\nthree #3-x!\n")); },
         {"#one=#one", "#Two=#two", "#3-x!=#3-x"}},
        {"an embed inside a tag's body stays inside its run",
         {tagOp("#ab"), QJsonObject{{"insert", QJsonObject{{"image", "https://x.example/a.png"}}}},
          tagOp("cd\n")},
         [this] { type(6, QStringLiteral(" #e")); },
         {QStringLiteral("#ab") + rt::kEmbedChar + QStringLiteral("cd=#abcd"), "#e=#e"}},
        {"an undo brings back the marks of the text it restores",
         {tagOp("#keep\n")},
         [this] {
             editor().replaceText(0, 5, QStringLiteral("gone"));
             state->applyInlineTagStyles();
             editor().undo();
         },
         {"#keep=#keep"}},
        {"a format that clears tags by hand is undone on the next marking",
         {tagOp("#mine here\n")},
         [this] {
             editor().formatText(0, 5, rt::Attribute::custom(QStringLiteral("tag"), QJsonValue::Null));
         },
         {"#mine=#mine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor().setDocument(rt::Document::fromJson(c.content));
        s.applyInlineTagStyles();
        EXPECT_TRUE(editor().document() == markedWhole(editor().document()));
        c.edit();
        s.applyInlineTagStyles();
        EXPECT_FALSE(s.isApplyingTagStyles);
        EXPECT_TRUE(editor().document() == markedWhole(editor().document()))
            << editor().document().toDelta().toJsonText().toStdString();
        EXPECT_EQ(taggedRuns(editor().document()), c.runs);
    }
}

TEST_F(NoteScreenTagsTest, AnEditTouchesOnlyItsOwnLineAndTheCaretStays) {
    addNote(QStringLiteral("Many"));
    NoteScreenState& s = startWith(0);
    QString text;
    for (int i = 0; i < 300; ++i) text += QStringLiteral("line %1 #tag%1\n").arg(i);
    editor().setDocument(rt::Document::fromJson({tagOp(text)}));
    s.applyInlineTagStyles();
    ASSERT_EQ(taggedRuns(editor().document()).size(), 300);

    // Every change the marking makes, with the positions it covers.
    QList<rt::Delta> changes;
    QObject::connect(&editor(), &rt::RichTextController::documentChanged,
                     [&](const rt::Delta& change) { changes.append(change); });
    const qsizetype lineStart = editor().document().lineStart(150);
    const qsizetype lineEnd = lineStart + editor().document().line(150).length();
    const qsizetype caret = lineEnd - 1;
    // The change handler marks the tags as the typed letter arrives; the typing itself is the one change
    // that inserts.
    changes.clear();
    editor().replaceText(caret, 0, QStringLiteral("X"));  // "#tag150X"
    editor().updateSelection(rt::TextSelection::collapsed(caret + 1));
    changes.removeIf([](const rt::Delta& change) {
        return std::any_of(change.ops().begin(), change.ops().end(),
                           [](const rt::Op& op) { return op.isInsert(); });
    });
    // The marking of the line is one change: the editor lays the text out once for it.
    EXPECT_EQ(changes.size(), 1);
    for (const rt::Delta& change : changes) {
        const rt::Op& first = change.ops().front();
        ASSERT_TRUE(first.isRetain() && !first.hasAttributes());
        EXPECT_GE(first.length(), lineStart);
        EXPECT_LE(change.length(), lineEnd);
    }
    EXPECT_EQ(editor().selection(), rt::TextSelection::collapsed(caret + 1));
    EXPECT_TRUE(editor().document() == markedWhole(editor().document()));
    EXPECT_TRUE(taggedRuns(editor().document()).contains(QStringLiteral("#tag150X=#tag150x")));

    // A caret move and a format that leaves tags alone give the marking nothing to do.
    editor().updateSelection(rt::TextSelection::collapsed(3));
    editor().formatText(0, 4, rt::Attribute::italic());
    changes.clear();
    s.applyInlineTagStyles();
    EXPECT_TRUE(changes.isEmpty());
}

TEST_F(NoteScreenTagsTest, TheGuardStopsAMarkingStartedByTheMarkingsOwnNotifications) {
    addNote(QStringLiteral("Guard"));
    NoteScreenState& s = startWith(0);
    editor().setDocument(rt::Document::fromJson({tagOp("#one two #three\n")}));
    // The change handler has marked the new text already: the marks are cleared by hand (the length stays,
    // so the handler leaves them), and the marking below has work to do.
    editor().formatText(0, editor().document().length(), rt::Attribute::custom(kTag, QJsonValue::Null));
    ASSERT_TRUE(taggedRuns(editor().document()).isEmpty());
    int notified = 0;
    int nested = 0;
    editor().addListener([&] {
        ++notified;
        if (!s.isApplyingTagStyles) return;
        // The change handler runs inside the marking's formats and asks for a marking again.
        ++nested;
        s.applyInlineTagStyles();
    });
    s.applyInlineTagStyles();
    EXPECT_GT(nested, 0);
    EXPECT_EQ(nested, notified);
    EXPECT_FALSE(s.isApplyingTagStyles);
    EXPECT_EQ(taggedRuns(editor().document()), (QStringList{"#one=#one", "#three=#three"}));
    EXPECT_TRUE(editor().document() == markedWhole(editor().document()));
}

// Of a long stretch of lines, one marking reads the first few tens of thousands of characters and leaves the
// rest to the next turns of the event loop; edits made meanwhile, above the lines left and among them, are
// kept and marked with them.
TEST_F(NoteScreenTagsTest, ALongDocumentIsMarkedOverSeveralTurnsAndKeepsTheEditsMadeMeanwhile) {
    addNote(QStringLiteral("Long"));
    NoteScreenState& s = startWith(0);
    QString text;
    for (int i = 0; i < 5000; ++i) text += QStringLiteral("line %1 #Tag%1\n").arg(i);
    ASSERT_GT(text.size(), 80'000);
    // The change handler marks the new document as it comes in: its first lines only.
    editor().setDocument(rt::Document::fromJson({tagOp(text)}));
    const QStringList first = taggedRuns(editor().document());
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(first.first(), QStringLiteral("#Tag0=#tag0"));
    EXPECT_LT(first.size(), 5000);
    EXPECT_FALSE(first.contains(QStringLiteral("#Tag4999=#tag4999")));

    // Typed meanwhile: a tag before everything, which moves the lines left, and one on the last line.
    type(0, QStringLiteral("#Top "));
    type(editor().document().length() - 1, QStringLiteral(" #Late"));

    ASSERT_TRUE(waitUntil([&] { return taggedRuns(editor().document()).size() == 5002; }));
    EXPECT_FALSE(s.isApplyingTagStyles);
    EXPECT_TRUE(editor().document() == markedWhole(editor().document()));
    const QString plain = editor().document().toPlainText();
    EXPECT_TRUE(plain.startsWith(QStringLiteral("#Top line 0 #Tag0\n")));
    EXPECT_TRUE(plain.endsWith(QStringLiteral("line 4999 #Tag4999 #Late\n")));
    const QStringList runs = taggedRuns(editor().document());
    EXPECT_EQ(runs.first(), QStringLiteral("#Top=#top"));
    EXPECT_TRUE(runs.contains(QStringLiteral("#Tag4999=#tag4999")));
    EXPECT_EQ(runs.last(), QStringLiteral("#Late=#late"));
}

TEST_F(NoteScreenTagsTest, AnOpenedNotesStaleMarksAreRedrawnAfterTheFirstFrame) {
    NoteModel note;
    note.title = QStringLiteral("Stale");
    note.creator = me();
    note.createdAt = QDateTime(QDate(2026, 1, 1), QTime(9, 0));
    note.content = QJsonArray{tagOp("Stale"), tagOp(" old", {{"tag", "#old"}}), tagOp(" #New\n")};
    wait(repo()->insertNote(note));
    NoteScreenState& s = start();
    ASSERT_TRUE(waitLoaded());
    wait(s.selectNote(0));
    EXPECT_TRUE(waitUntil([&] { return taggedRuns(editor().document()) == QStringList{"#New=#new"}; }));

    // A refresh asked for by a state that goes before the frame does nothing.
    s.scheduleTagStyleRefresh();
    state.reset();
    EXPECT_TRUE(flushEvents());
}

}  // namespace
}  // namespace app::test
