/*
 * Opens documents holding embeds in an editor and checks the child widgets that stand for them:
 * where they sit, when they are built, hidden, resized or deleted, and what copying writes for
 * them. The flow is a delta opened with a recording builder, a settle that lets layout and
 * deletion happen, then a lookup by document position. The builder is shared by the test and the
 * editor's settings, so its list of contexts doubles as the count of builds. After a change, a
 * test has to settle before it looks at widgets, or it sees the state before the change.
 */
#include <QAbstractTextDocumentLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>

#include "tests/platform/richtext/view_test_support.h"

namespace norv::richtext::test {
namespace {

// Builds a label showing the embed's data, so a test can tell from the text which embed a widget
// stands for. The list of contexts grows by one for each build and is not cleared, so its size is
// a running total and its last entry is the latest build.
class LabelBuilder : public EmbedBuilder {
public:
    LabelBuilder(QString key, bool expanded = false) : key_(std::move(key)), expanded_(expanded) {}
    QString key() const override { return key_; }
    bool expanded() const override { return expanded_; }
    QWidget* build(const EmbedContext& context, QWidget* parent) override {
        contexts.push_back(context);
        auto* label = new QLabel(context.embed.data.toString(), parent);
        label->setObjectName(QStringLiteral("embed-label"));
        return label;
    }
    // The brackets make the builder's text differ from the raw data: "pic" becomes "[pic]", which
    // is how the copy test knows that the text came from here.
    QString toPlainText(const Embed& embed) const override { return "[" + embed.data.toString() + "]"; }

    std::vector<EmbedContext> contexts;

private:
    QString key_;
    bool expanded_;
};

class EmbedTest : public EditorFixture {
protected:
    void openWith(const Delta& delta, bool expanded = false, QMargins padding = {}) {
        builder = std::make_shared<LabelBuilder>(QStringLiteral("image"), expanded);
        EditorSettings settings;
        settings.padding = padding;
        // The list gets a copy of the shared pointer, so the fixture can still read the recorded
        // contexts after the settings are moved into the editor.
        settings.embedBuilders.push_back(builder);
        open(Document(delta), std::move(settings));
        settle();
    }
    // The second call is needed because processEvents leaves deferred deletions pending when no
    // event loop is running. Without it, a widget given up with deleteLater would still exist and
    // the checks on a QPointer would fail.
    void settle() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    std::shared_ptr<LabelBuilder> builder;
};

TEST_F(EmbedTest, WidgetStandsAtTheEmbedsPosition) {
    // An embed takes one position: "ab" is 0 and 1, the embed 2, "c" 3.
    openWith(Delta().insert("ab").insert(Embed{"image", "pic"}, attrs("width", 40)).insert("c\n"));
    QWidget* widget = editor->embedWidgetAt(2);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(widget)->text(), QStringLiteral("pic"));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->parentWidget(), viewport());
    const QRect character = editor->characterRect(2);
    EXPECT_EQ(widget->x(), character.left());
    EXPECT_EQ(widget->width(), widget->sizeHint().width());
    EXPECT_LE(widget->geometry().bottom(), character.bottom());
    // In whole pixels this lets the right edge of "b" equal the widget's x but not pass it.
    EXPECT_LT(editor->characterRect(1).right(), widget->x() + 1);
    EXPECT_GE(editor->characterRect(3).left(), widget->geometry().right());
    EXPECT_EQ(editor->embedWidgetAt(1), nullptr);

    // One embed must mean one build, even after all the events of opening. The assertion also
    // guards the indexing below.
    ASSERT_EQ(builder->contexts.size(), 1u);
    EXPECT_EQ(builder->contexts[0].controller, controller.get());
    EXPECT_EQ(builder->contexts[0].embed, (Embed{"image", "pic"}));
    EXPECT_EQ(builder->contexts[0].attributes, attrs("width", 40));
    EXPECT_FALSE(builder->contexts[0].readOnly);
}

TEST_F(EmbedTest, OnlyEmbedsPlacedInViewGetWidgets) {
    Delta delta;
    for (int i = 0; i < 500; ++i)
        delta.insert(QStringLiteral("line %1 ").arg(i)).insert(Embed{"image", "pic"}).insert("\n");
    openWith(delta);
    editor->resize(400, 300);
    // All laid out, as a note is soon after it opens.
    QTextDocument* doc = area()->document();
    // Qt lays text out lazily, and asking for the last block's box forces layout down to it. The
    // small number of builds below is then due to the view, not to lines that have no place yet.
    doc->documentLayout()->blockBoundingRect(doc->lastBlock());
    settle();
    const size_t builtAtTop = builder->contexts.size();
    EXPECT_GT(builtAtTop, 0u);
    EXPECT_LT(builtAtTop, 50u) << "widgets were built for embeds far out of view";
    // Each line ends with its embed and a line break, so the last embed is two before the length.
    const qsizetype last = controller->document().length() - 2;
    EXPECT_EQ(editor->embedWidgetAt(last), nullptr);

    // Typing above them leaves the text below without widgets; scrolling to the end places its embeds.
    select(0, 0);
    // Six characters go in at the start, which is why the last embed is looked up at last + 6 from
    // here on.
    QTest::keyClicks(area(), QStringLiteral("typed "));
    settle();
    EXPECT_LT(builder->contexts.size(), 50u);
    area()->verticalScrollBar()->setValue(area()->verticalScrollBar()->maximum());
    settle();
    QWidget* widget = editor->embedWidgetAt(last + 6);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->x(), editor->characterRect(last + 6).left());
    EXPECT_LE(widget->geometry().bottom(), editor->characterRect(last + 6).bottom());
    // The total still includes the builds made at the top, so the limit allows for those, about as
    // many again at the end, and some slack.
    EXPECT_LT(builder->contexts.size(), 2 * builtAtTop + 50);

    // Built again (what they show changed): again only those in view.
    const size_t builtBefore = builder->contexts.size();
    // A QPointer turns null when its widget is destroyed, which shows that the refresh replaced
    // the widget and did not merely update it.
    QPointer<QWidget> old = widget;
    editor->refreshEmbeds();
    settle();
    EXPECT_FALSE(old);
    EXPECT_GT(builder->contexts.size(), builtBefore);
    EXPECT_LT(builder->contexts.size(), builtBefore + 50);
    ASSERT_NE(editor->embedWidgetAt(last + 6), nullptr);
    EXPECT_TRUE(editor->embedWidgetAt(last + 6)->isVisible());
}

TEST_F(EmbedTest, WidgetGoesWithItsEmbed) {
    openWith(Delta().insert("a").insert(Embed{"image", "pic"}).insert("b\n"));
    QPointer<QWidget> widget = editor->embedWidgetAt(1);
    ASSERT_TRUE(widget);
    // The caret stands just after the embed at 1, so Backspace removes that one position and
    // leaves "ab".
    select(2, 2);
    QTest::keyClick(area(), Qt::Key_Backspace);
    EXPECT_EQ(modelText(), QStringLiteral("ab\n"));
    settle();
    EXPECT_FALSE(widget) << "the widget is deleted with its embed";
    EXPECT_EQ(editor->embedWidgetAt(1), nullptr);

    QTest::keyClick(area(), Qt::Key_Z, Qt::ControlModifier);
    settle();
    ASSERT_NE(editor->embedWidgetAt(1), nullptr) << "undo brings a new widget";
    EXPECT_TRUE(editor->embedWidgetAt(1)->isVisible());
}

TEST_F(EmbedTest, ChangedAttributesRebuildAndLineFormatsKeepTheWidget) {
    openWith(Delta().insert("a").insert(Embed{"image", "pic"}).insert("b\n"));
    QPointer<QWidget> first = editor->embedWidgetAt(1);
    ASSERT_TRUE(first);
    // With length 0 the format goes to the line around position 0. The embed's own attributes stay
    // the same, so the very same widget must still be there.
    controller->formatText(0, 0, Attribute::align(QStringLiteral("center")));
    settle();
    EXPECT_EQ(editor->embedWidgetAt(1), first.data()) << "a line format leaves the embed as it is";

    // Position 1 with length 1 covers just the embed. Its attributes are part of what the builder
    // was given, so a new build has to follow.
    controller->formatText(1, 1, Attribute::custom(QStringLiteral("width"), 99));
    settle();
    EXPECT_FALSE(first);
    ASSERT_NE(editor->embedWidgetAt(1), nullptr);
    EXPECT_EQ(builder->contexts.back().attributes, attrs("width", 99));
}

TEST_F(EmbedTest, ReadOnlyIsPassedToBuilders) {
    openWith(Delta().insert(Embed{"image", "pic"}).insert("\n"));
    controller->setReadOnly(true);
    settle();
    ASSERT_NE(editor->embedWidgetAt(0), nullptr);
    // The switch came after the document had settled, so a context that says true must come from a
    // build made since.
    EXPECT_TRUE(builder->contexts.back().readOnly);
}

TEST_F(EmbedTest, UnknownTypeIsABoxWithoutWidget) {
    // The one registered builder answers for "image", so nothing can build "mystery". It still has
    // to take up room in the line, here more than 10 pixels.
    openWith(Delta().insert("a").insert(Embed{"mystery", 1}).insert("b\n"));
    EXPECT_EQ(editor->embedWidgetAt(1), nullptr);
    EXPECT_TRUE(builder->contexts.empty());
    EXPECT_GT(editor->characterRect(1).width(), 10);
    expectInStep();
}

TEST_F(EmbedTest, ExpandedWidgetTakesTheTextWidth) {
    openWith(Delta().insert(Embed{"image", "rule"}).insert("\n"), true, QMargins(10, 0, 20, 0));
    QWidget* widget = editor->embedWidgetAt(0);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->x(), 10);
    // The paddings of 10 on the left and 20 on the right leave the viewport's width less 30, give
    // or take a pixel of rounding.
    EXPECT_NEAR(widget->width(), viewport()->width() - 30, 1);
    editor->resize(300, 320);
    settle();
    // The widget is read through the pointer taken before the resize, so a resize has to keep the
    // widget and change its width.
    EXPECT_NEAR(widget->width(), viewport()->width() - 30, 1);
}

TEST_F(EmbedTest, WidgetsOutOfViewAreHidden) {
    Delta delta;
    for (int i = 0; i < 200; ++i) delta.insert(QStringLiteral("line %1\n").arg(i));
    delta.insert(Embed{"image", "far"}).insert("\n");
    openWith(delta);
    const qsizetype position = controller->document().length() - 2;
    // Out of view: it may not even exist yet; if it does it is hidden.
    if (QWidget* widget = editor->embedWidgetAt(position)) {
        EXPECT_FALSE(widget->isVisible());
    }
    editor->verticalScrollBar()->setValue(editor->verticalScrollBar()->maximum());
    settle();
    QWidget* widget = editor->embedWidgetAt(position);
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(viewport()->rect().intersects(widget->geometry()));
    editor->verticalScrollBar()->setValue(0);
    settle();
    // The same widget is asked again: scrolling away hides it and does not delete it.
    EXPECT_FALSE(widget->isVisible());
}

TEST_F(EmbedTest, CopyWritesEmbedsThroughTheirBuilder) {
    openWith(Delta().insert("a").insert(Embed{"image", "pic"}).insert("b\n\n"));
    // Positions 0 to 3 take in "a", the embed and "b", without the line break at 3.
    select(0, 3);
    QTest::keyClick(area(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a[pic]b"));
    // Position 4 is the empty second line. The pasted "a" lands at 4 and the embed at 5, although
    // the clipboard's plain text has "[pic]" in its place.
    select(4, 4);
    QTest::keyClick(area(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(controller->document().toDelta(), Delta()
                                                    .insert("a")
                                                    .insert(Embed{"image", "pic"})
                                                    .insert("b\na")
                                                    .insert(Embed{"image", "pic"})
                                                    .insert("b\n"))
        << "the pasted slice keeps the embed";
    settle();
    EXPECT_NE(editor->embedWidgetAt(5), nullptr);
    // Equal embeds do not share a widget; each position has its own.
    EXPECT_NE(editor->embedWidgetAt(5), editor->embedWidgetAt(1));
}

}  // namespace
}  // namespace norv::richtext::test
