/*
 * Drives the chat input bar with simulated keys and clicks and checks what it reports and shows.
 * make() puts recording callbacks into the options and builds the bar on an owner widget, so a
 * test reads the sent texts from one list and the pressed toggles, in order, from another. Tests
 * that change the mode do so through rebuild() on the same bar, and the ones about the knob or the
 * bar's place change the state first and then read the resulting position.
 */
#include "app/features/command/views/chat_input_widget.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "app/common/theme.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using norv::test::waitUntil;

class ChatInputWidgetTest : public ::testing::Test {
protected:
    // Overwrites the five callbacks of the given options with recording ones, so a test sets only
    // the modes it needs. The owner is shown after the bar is created because Qt shows child
    // widgets along with their parent, while one added to a visible parent stays hidden until
    // shown itself.
    ChatInputWidget* make(ChatInputWidget::Options options) {
        options.onSubmitted = [this](const QString& text) { sent.append(text); };
        options.onToggleWebSearch = [this] { toggles.append("web"); };
        options.onToggleNoteSearch = [this] { toggles.append("note"); };
        options.onToggleSpaceSearch = [this] { toggles.append("space"); };
        options.onTogglePublic = [this] { toggles.append("public"); };
        owner.resize(600, 400);
        auto* bar = new ChatInputWidget(std::move(options), &owner);
        owner.show();
        return bar;
    }

    QWidget owner;
    QStringList sent;
    QStringList toggles;
};

TEST_F(ChatInputWidgetTest, SendsTrimmedTextAndKeepsBlankText) {
    ChatInputWidget* bar = make({});
    QTest::keyClicks(bar->field(), QStringLiteral("   "));
    // Shift with Return adds a line break instead of sending. The field then holds three spaces
    // and a line break, which trims to nothing, so the submit must neither send nor clear it.
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    bar->submitMessage();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(bar->field()->toPlainText(), QStringLiteral("   \n"));

    bar->field()->setPlainText(QStringLiteral("  hello  "));
    QTest::mouseClick(bar->sendButton(), Qt::LeftButton);
    EXPECT_EQ(sent, QStringList{"hello"});
    EXPECT_TRUE(bar->field()->toPlainText().isEmpty());

    // Enter sends, the keypad's too.
    QTest::keyClicks(bar->field(), QStringLiteral("two"));
    QTest::keyClick(bar->field(), Qt::Key_Return);
    QTest::keyClicks(bar->field(), QStringLiteral("three"));
    QTest::keyClick(bar->field(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(sent, (QStringList{"hello", "two", "three"}));
}

TEST_F(ChatInputWidgetTest, ARefusedMessageComesBackUnlessSomethingNewWasTyped) {
    ChatInputWidget* bar = make({});
    bar->restoreText(QStringLiteral("again"));
    EXPECT_EQ(bar->field()->toPlainText(), QStringLiteral("again"));
    // With text in the field, restoreText() has to give way: what the user typed since counts for
    // more than the refused message.
    bar->field()->setPlainText(QStringLiteral("new"));
    bar->restoreText(QStringLiteral("old"));
    EXPECT_EQ(bar->field()->toPlainText(), QStringLiteral("new"));
}

TEST_F(ChatInputWidgetTest, BadgeFollowsTheModeOrder) {
    struct Case {
        bool web, note, space, pdf;
        QString text;
        QColor color;
    };
    // With no mode on, the badge falls back to the context's name. The third case has both web and
    // pdf set and expects "Web Search", so a chosen search mode comes before the PDF context.
    const QList<Case> cases = {
        {false, false, false, false, "My note", theme::color::grey600},
        {false, false, false, true, "PDF Auto-Search", theme::color::red},
        {true, false, false, true, "Web Search", theme::color::green},
        {false, true, false, false, "Note Search", theme::color::blue},
        {false, false, true, false, "Space Search", theme::color::purple},
    };
    // One bar goes through all cases, so each rebuild() must also clear what the case before it
    // left showing.
    ChatInputWidget* bar = make({});
    for (const Case& c : cases) {
        ChatInputWidget::Options options;
        options.isWebSearchMode = c.web;
        options.isNoteSearchMode = c.note;
        options.isSpaceSearchMode = c.space;
        options.isPdfContext = c.pdf;
        options.contextName = QStringLiteral("My note");
        bar->rebuild(options);
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(bar->activeSearchModeText(), c.text);
        EXPECT_EQ(bar->activeSearchModeColor(), c.color);
        // isVisibleTo(bar) leaves out whether the bar itself is on screen. The tag follows the PDF
        // context even where the badge names web search.
        EXPECT_EQ(bar->pdfTag()->isVisibleTo(bar), c.pdf);
        EXPECT_EQ(bar->publicSwitch()->isVisibleTo(bar), c.note);
        // In a PDF context every toggle names leaving it, the active one too.
        EXPECT_EQ(bar->webToggle()->toolTip(),
                  c.pdf ? "PDF 모드 종료 후 웹 검색 시작" : (c.web ? "일반 대화 모드" : "웹 검색 모드"));
        EXPECT_EQ(bar->noteToggle()->toolTip(),
                  c.pdf ? "PDF 모드 종료 후 노트 검색 시작" : (c.note ? "일반 대화 모드" : "노트 검색 모드"));
    }
}

TEST_F(ChatInputWidgetTest, TogglesAndOnlyTheSwitchTrackCallTheOwner) {
    ChatInputWidget::Options options;
    options.isNoteSearchMode = true;
    options.isPublic = false;
    ChatInputWidget* bar = make(options);
    QTest::mouseClick(bar->webToggle(), Qt::LeftButton);
    QTest::mouseClick(bar->noteToggle(), Qt::LeftButton);
    QTest::mouseClick(bar->spaceToggle(), Qt::LeftButton);
    PublicPrivateSwitch* scope = bar->publicSwitch();
    EXPECT_EQ(scope->label(), QStringLiteral("내 노트만"));
    // This click lands beside the track and must do nothing; the next one hits the track's centre.
    // That is why "public" is expected once, not twice.
    QTest::mouseClick(scope, Qt::LeftButton, {}, QPoint(30, scope->height() / 2));
    QTest::mouseClick(scope, Qt::LeftButton, {}, scope->trackRect().center());
    EXPECT_EQ(toggles, (QStringList{"web", "note", "space", "public"}));
}

TEST_F(ChatInputWidgetTest, TheScopeKnobSlidesToItsSide) {
    ChatInputWidget::Options options;
    options.isNoteSearchMode = true;
    options.isPublic = true;
    ChatInputWidget* bar = make(options);
    PublicPrivateSwitch* scope = bar->publicSwitch();
    // 1.0 is the public side and 0.0 the private one. A switch built public starts at its end
    // position, without a slide.
    EXPECT_EQ(scope->knobPosition(), 1.0);
    scope->setPublic(false);
    // On its way for a while, then at the left.
    EXPECT_TRUE(waitUntil([&] { return scope->knobPosition() > 0 && scope->knobPosition() < 1; }));
    EXPECT_TRUE(waitUntil([&] { return scope->knobPosition() == 0.0; }));
}

TEST_F(ChatInputWidgetTest, PinsItselfToTheBottomOfItsOwner) {
    ChatInputWidget* bar = make({});
    // The owner changes size after the bar was placed, so the bar has to follow the resize and not
    // just its first position.
    owner.resize(700, 500);
    EXPECT_EQ(bar->geometry().left(), ChatInputWidget::kMargin);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the extra 1
    // here and for the bottom edge.
    EXPECT_EQ(bar->geometry().right(), 700 - ChatInputWidget::kMargin - 1);
    EXPECT_EQ(bar->geometry().bottom(), 500 - ChatInputWidget::kMargin - 1);
}

}  // namespace
}  // namespace app::test
