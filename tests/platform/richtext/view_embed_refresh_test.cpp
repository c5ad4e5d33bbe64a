/*
 * Checks that refreshEmbeds() builds new widgets for the embeds of one type, or of all types when
 * given an empty one, and leaves the document, selection and undo history alone. The fixture's two
 * builders read titles from one shared table; a test changes the table, refreshes, and reads the
 * labels back. settle() has to run in between, because layout and the deletion of replaced widgets
 * wait for the event loop.
 */
#include <QHash>
#include <QLabel>
#include <QPointer>

#include "tests/platform/richtext/view_test_support.h"
#include "tests/support/case_name.h"

namespace norv::richtext::test {
namespace {

// Shows the title that a shared list holds for the embed's id, as a note link does.
class TitleBuilder : public EmbedBuilder {
public:
    TitleBuilder(QString key, std::shared_ptr<QHash<QString, QString>> titles)
        : key_(std::move(key)), titles_(std::move(titles)) {}
    QString key() const override { return key_; }
    QWidget* build(const EmbedContext& context, QWidget* parent) override {
        ++builds;
        // The title is copied into the label when it is built, so a later change to the table
        // shows only after a rebuild. An id missing from the table gives "?", and the parent owns
        // the label.
        return new QLabel(titles_->value(context.embed.data.toString(), QStringLiteral("?")), parent);
    }
    int builds = 0;

private:
    QString key_;
    std::shared_ptr<QHash<QString, QString>> titles_;
};

class EmbedRefreshTest : public EditorFixture {
protected:
    void SetUp() override {
        titles = std::make_shared<QHash<QString, QString>>();
        // Both embeds below use this one id, so a changed title concerns both and only the type
        // passed to the refresh decides which of them shows it.
        titles->insert(QStringLiteral("n1"), QStringLiteral("Old"));
        links = std::make_shared<TitleBuilder>(QStringLiteral("noteLink"), titles);
        rules = std::make_shared<TitleBuilder>(QStringLiteral("hr"), titles);
        EditorSettings settings;
        settings.embedBuilders = {links, rules};
        // "a" link "b\n" rule "\n"
        open(Document(Delta()
                          .insert("a")
                          .insert(Embed{"noteLink", "n1"})
                          .insert("b\n")
                          .insert(Embed{"hr", "n1"})
                          .insert("\n")),
             std::move(settings));
        settle();
    }
    void settle() {
        QApplication::processEvents();
        // processEvents() called directly does not carry out deleteLater() requests, so they are
        // sent explicitly. The last pass handles what the deletions have posted in turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
    QString shownAt(qsizetype position) const {
        auto* label = qobject_cast<QLabel*>(editor->embedWidgetAt(position));
        // Without a label at the position the result is a null string, which equals none of the
        // expected titles.
        return label ? label->text() : QString();
    }

    std::shared_ptr<QHash<QString, QString>> titles;
    std::shared_ptr<TitleBuilder> links;
    std::shared_ptr<TitleBuilder> rules;
};

struct RefreshCase {
    const char* name;
    const char* type;  // empty: all embeds
    bool linkRebuilt = false;
    bool ruleRebuilt = false;
};

void PrintTo(const RefreshCase& c, std::ostream* out) {
    *out << c.name;
}

class EmbedRefreshCaseTest : public EmbedRefreshTest, public ::testing::WithParamInterface<RefreshCase> {};

TEST_P(EmbedRefreshCaseTest, RebuildsTheEmbedsOfTheTypeAndKeepsTheDocument) {
    const RefreshCase& c = GetParam();
    // An edit first, so that there is an undo history to keep.
    select(3, 3);
    // The "c" goes in at offset 3, in front of the first break, and pushes the rule from 4 to 5.
    // The link stays at 1, hence the positions 1 and 5 used from here on.
    QTest::keyClicks(area(), QStringLiteral("c"));
    ASSERT_TRUE(controller->hasUndo());
    const Delta before = controller->document().toDelta();
    const Document* document = &controller->document();
    const TextSelection selection = controller->selection();
    int changes = 0;
    int replaced = 0;
    // Connected only after the typing, so the counters see nothing but what the refresh causes.
    QObject::connect(controller.get(), &RichTextController::documentChanged, [&] { ++changes; });
    QObject::connect(controller.get(), &RichTextController::documentReplaced, [&] { ++replaced; });
    // A QPointer becomes null when its widget is destroyed, which tells a rebuilt embed, whose old
    // widget is gone, from one that was left in place.
    QPointer<QWidget> oldLink = editor->embedWidgetAt(1);
    QPointer<QWidget> oldRule = editor->embedWidgetAt(5);
    ASSERT_TRUE(oldLink && oldRule);
    const int oldLinkWidth = oldLink->width();
    ASSERT_EQ(shownAt(1), QStringLiteral("Old"));

    (*titles)[QStringLiteral("n1")] = QStringLiteral("A much longer title");
    editor->refreshEmbeds(QString::fromUtf8(c.type));
    settle();

    EXPECT_EQ(shownAt(1), c.linkRebuilt ? QStringLiteral("A much longer title") : QStringLiteral("Old"));
    EXPECT_EQ(shownAt(5), c.ruleRebuilt ? QStringLiteral("A much longer title") : QStringLiteral("Old"));
    EXPECT_EQ(oldLink.isNull(), c.linkRebuilt);
    EXPECT_EQ(oldRule.isNull(), c.ruleRebuilt);
    if (c.linkRebuilt) {
        EXPECT_GT(editor->embedWidgetAt(1)->width(), oldLinkWidth) << "laid out for its new size";
        EXPECT_TRUE(editor->embedWidgetAt(1)->isVisible());
        // Offset 2 is the "b" right behind the link, so it must start at or beyond the right edge
        // of the wider widget.
        EXPECT_GE(editor->characterRect(2).left(), editor->embedWidgetAt(1)->geometry().right())
            << "the text after it moved along";
    }

    // Nothing of the document was touched.
    EXPECT_EQ(&controller->document(), document);
    EXPECT_EQ(controller->document().toDelta(), before);
    EXPECT_EQ(controller->selection(), selection);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(replaced, 0);
    expectInStep();
    controller->undo();
    // Undo must take back the typed "c" and nothing else. Each embed appears in the plain text as
    // U+FFFC.
    EXPECT_EQ(modelText(), QStringLiteral("a\uFFFCb\n\uFFFC\n")) << "the undo history is kept";
}

// The last case names a type that the document lacks, so both flags stay false and the two old
// widgets must survive.
INSTANTIATE_TEST_SUITE_P(
    Types, EmbedRefreshCaseTest,
    ::testing::Values(RefreshCase{.name = "OneType", .type = "noteLink", .linkRebuilt = true},
                      RefreshCase{.name = "AllTypes", .type = "", .linkRebuilt = true, .ruleRebuilt = true},
                      RefreshCase{.name = "TypeNotInTheDocument", .type = "canvasLink"}),
    norv::test::CaseName());

}  // namespace
}  // namespace norv::richtext::test
