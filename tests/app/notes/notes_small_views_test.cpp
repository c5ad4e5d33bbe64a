/*
 * Checks four small widgets of the notes screen by showing them, sending real Qt mouse and key
 * events, and reading back texts, geometry, colours and callback results. The welcome screen runs
 * under a fake clock, so its staggered animation is stepped to exact times instead of waited for.
 * The tag button and PDF row tests record what the widgets report through lambdas that write into
 * the fixture or into locals of the test. Several tests flush queued events after showing or
 * changing a widget and before reading it. Expected values sit in small tables, with a scoped
 * trace naming the failing row.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <optional>

#include "app/common/theme.h"
#include "app/features/notes/views/note_notifi.h"
#include "app/features/notes/views/note_welcome_screen.h"
#include "app/features/notes/views/pdf_list_item.h"
#include "app/features/notes/views/tag_toggle_button.h"
#include "platform/async/fake_clock.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace app::test {
namespace {

using namespace std::chrono_literals;
using norv::test::flushEvents;

// --- NoteWelcomeScreen ---

class NoteWelcomeScreenTest : public ::testing::Test {
protected:
    // The caller owns the pane. Its create action captures the fixture, so the pane must be gone
    // before the fixture is; a local in the test body meets that.
    std::unique_ptr<NoteWelcomeScreen> showPane() {
        auto pane = std::make_unique<NoteWelcomeScreen>([this] { ++created; });
        pane->resize(1200, 800);
        pane->show();
        return pane;
    }

    // The clock must be declared before the scope built from it. Members are destroyed in reverse
    // order, so the scope ends while its clock still exists.
    norv::FakeClock clock;
    norv::ScopedClock useClock{clock};
    int created = 0;
};

TEST_F(NoteWelcomeScreenTest, WritesItsLinesInTheBundledHandwriting) {
    ASSERT_EQ(NoteWelcomeScreen::fontFamily(), QStringLiteral("Caveat"));
    const std::unique_ptr<NoteWelcomeScreen> pane = showPane();
    struct Line {
        QString text;
        int pixelSize;
        bool bold;
    };
    // The loop below indexes this table up to kLines, so a line added to the screen needs a row
    // here too, or the read runs past the end.
    const Line lines[] = {{QStringLiteral("Hello Norvendale"), 92, true},
                          {QStringLiteral("Start capturing your thoughts"), 32, false},
                          {QStringLiteral("Create a new note to begin →"), 28, false}};
    for (int index = 0; index < NoteWelcomeScreen::kLines; ++index) {
        SCOPED_TRACE(index);
        QLabel* label = pane->line(index);
        EXPECT_EQ(label->text(), lines[index].text);
        // QFontInfo describes the font Qt really matched, while QFont only repeats what was asked
        // for. A bundled font that failed to load would show up here as another family.
        const QFontInfo font(label->font());
        EXPECT_EQ(font.family(), QStringLiteral("Caveat"));
        EXPECT_EQ(font.pixelSize(), lines[index].pixelSize);
        EXPECT_EQ(font.bold(), lines[index].bold);
    }
    // The third line is the clickable one, so it alone is checked for the hand cursor and the link
    // colour.
    EXPECT_EQ(pane->line(2)->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(pane->line(2)->palette().color(QPalette::WindowText), theme::color::blue);
}

TEST_F(NoteWelcomeScreenTest, LinesFadeAndSlideInOneAfterAnotherOnceShown) {
    // Built by hand rather than with showPane(), because the state before the first show is part
    // of what is tested.
    auto pane = std::make_unique<NoteWelcomeScreen>([] {});
    pane->resize(1200, 800);
    clock.advance(2000ms);  // nothing moves before the first show
    for (int index = 0; index < NoteWelcomeScreen::kLines; ++index) EXPECT_EQ(pane->progress(index), 0.0);
    pane->show();
    // The fake clock does not move here, so pending events are handled while the animation is
    // still at its start and the offsets below are the full ones.
    ASSERT_TRUE(norv::test::flushEvents());
    for (int index = 0; index < NoteWelcomeScreen::kLines; ++index) {
        // The slide is a share of the label's own height, rounded to whole pixels: with a share of
        // 0.5, a height of 41 would give 20.5 and so a drop of 21.
        const int drop =
            static_cast<int>(std::lround(NoteWelcomeScreen::kSlide * pane->line(index)->height()));
        EXPECT_GT(drop, 0);
        EXPECT_EQ(pane->offset(index), drop) << index;
        EXPECT_EQ(pane->line(index)->parentWidget(), pane.get());  // drawn below its place, not clipped
    }
    // Progress of each line at a time after the show: starts at 500, 700 and 900 ms, 800 ms each.
    struct Moment {
        std::chrono::milliseconds at;
        double progress[3];
    };
    // Progress is linear, (time - start) / 800 held between 0 and 1. At 900 ms the first line has
    // (900 - 500) / 800 = 0.5, the second (900 - 700) / 800 = 0.25, and the third is just starting
    // at 0.
    const Moment moments[] = {
        {499ms, {0.0, 0.0, 0.0}},   {900ms, {0.5, 0.25, 0.0}}, {1300ms, {1.0, 0.75, 0.5}},
        {1500ms, {1.0, 1.0, 0.75}}, {1700ms, {1.0, 1.0, 1.0}},
    };
    std::chrono::milliseconds now{0};
    for (const Moment& moment : moments) {
        // The table holds times since the show but advance() takes a step, so the difference is
        // passed: 499, 401, 400, 200 and 200 ms.
        clock.advance(moment.at - now);
        now = moment.at;
        // The tolerance of 0.03 is 24 ms of an 800 ms run, which leaves room for progress that
        // moves in ticks rather than continuously.
        for (int index = 0; index < NoteWelcomeScreen::kLines; ++index)
            EXPECT_NEAR(pane->progress(index), moment.progress[index], 0.03)
                << "line " << index << " at " << moment.at.count() << " ms";
    }
    for (int index = 0; index < NoteWelcomeScreen::kLines; ++index) EXPECT_EQ(pane->offset(index), 0);
    // A finished animation must leave no timer behind on the clock.
    EXPECT_EQ(clock.pendingCount(), 0);
}

TEST_F(NoteWelcomeScreenTest, TheLinkRunsTheCreateActionAndTheOtherLinesDoNot) {
    const std::unique_ptr<NoteWelcomeScreen> pane = showPane();
    // 2000 ms is past the end of the last line at 900 + 800 = 1700 ms, so the labels are in their
    // final places before their centres are computed.
    clock.advance(2000ms);
    // Through the window, as a real tap comes, at the middle of each line where it ends up.
    const auto tap = [&pane](int index) {
        // The click goes to the window, so the label's centre has to be turned into pane
        // coordinates; the pane is top-level and its coordinates are those of the window.
        const QPoint centre = pane->line(index)->mapTo(pane.get(), pane->line(index)->rect().center());
        QTest::mouseClick(pane->windowHandle(), Qt::LeftButton, {}, centre);
    };
    tap(0);
    tap(1);
    EXPECT_EQ(created, 0);
    tap(2);
    EXPECT_EQ(created, 1);
}

TEST_F(NoteWelcomeScreenTest, GoingAwayMidAnimationReleasesEverythingItStarted) {
    // Gone while the first line runs and the other two wait to start; gone before anything started.
    for (const auto goneAt : {600ms, 100ms}) {
        SCOPED_TRACE(goneAt.count());
        std::unique_ptr<NoteWelcomeScreen> pane = showPane();
        clock.advance(goneAt);
        // Proves that something was scheduled, without which the zero after the reset would mean
        // nothing.
        EXPECT_GT(clock.pendingCount(), 0);
        pane.reset();
        EXPECT_EQ(clock.pendingCount(), 0);
        // Advancing past the whole animation would run a callback that had survived the pane, and
        // it would then touch deleted labels.
        clock.advance(3000ms);  // nothing left to run into the released lines
    }
}

// --- TagToggleButton ---

class TagToggleButtonTest : public ::testing::Test {
protected:
    // Each call replaces the window and thereby deletes the previous button with it, so a
    // reference or chip pointer from an earlier call must not be used afterwards.
    TagToggleButton& make(std::optional<QString> selected) {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        button = new TagToggleButton(tags, std::move(selected),
                                     [this](std::optional<QString> tag) { picked.append(tag); });
        // Adding the button to the layout makes the window its parent and owner.
        layout->addWidget(button);
        window->resize(400, 500);
        window->show();
        return *button;
    }

    // Looks the chip up afresh by its "tag" property, since setTags() may replace the chip
    // widgets. Returns null when no current chip has the tag, so callers check before clicking.
    QPushButton* chip(const QString& tag) const {
        for (QPushButton* candidate : button->chips())
            if (candidate->property("tag").toString() == tag) return candidate;
        return nullptr;
    }

    // QMap keeps its keys sorted, so the writing order here does not matter: iteration gives #abc,
    // #bc, #cab. The tag #abc holds an invalid QColor on purpose, for the fallback colour test.
    QMap<QString, QColor> tags{{QStringLiteral("#cab"), QColor(Qt::red)},
                               {QStringLiteral("#bc"), QColor(Qt::green)},
                               {QStringLiteral("#abc"), QColor()}};
    std::unique_ptr<QWidget> window;
    // Not owned here; it lives as long as the current window.
    TagToggleButton* button = nullptr;
    // One entry for each call of the callback. An entry of nullopt means the filter was cleared,
    // which differs from the list being empty because nothing was reported.
    QList<std::optional<QString>> picked;
};

TEST_F(TagToggleButtonTest, OpensASearchablePanelThatKeepsItsStateOverNewTags) {
    TagToggleButton& tagButton = make(std::nullopt);
    EXPECT_EQ(tagButton.toggleButton()->text(), QStringLiteral("Tags"));
    EXPECT_FALSE(tagButton.isExpanded());
    EXPECT_FALSE(tagButton.panel()->isVisible());
    QTest::mouseClick(tagButton.toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(tagButton.isExpanded());
    EXPECT_TRUE(tagButton.panel()->isVisible());
    EXPECT_EQ(tagButton.panel()->width(), TagToggleButton::kPanelWidth);
    EXPECT_LE(tagButton.panel()->height(), TagToggleButton::kPanelMaxHeight);
    EXPECT_EQ(tagButton.tagList()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(tagButton.searchField()->placeholderText(), QStringLiteral("Search tags..."));
    EXPECT_EQ(tagButton.chipTags(),
              (QStringList{QStringLiteral("#abc"), QStringLiteral("#bc"), QStringLiteral("#cab")}));
    EXPECT_FALSE(tagButton.clearAction()->isVisible());

    // The search ignores case and matches anywhere in the tag: "AB" finds #abc and #cab, while #bc
    // has no "ab" in it and drops out.
    QTest::keyClicks(tagButton.searchField(), QStringLiteral("AB"));
    EXPECT_EQ(tagButton.searchText(), QStringLiteral("AB"));
    EXPECT_EQ(tagButton.chipTags(), (QStringList{QStringLiteral("#abc"), QStringLiteral("#cab")}));
    EXPECT_TRUE(tagButton.clearAction()->isVisible());

    // New tags from the graph keep the panel open and the search as typed.
    tags.insert(QStringLiteral("#Tab"), QColor(Qt::blue));
    tagButton.setTags(tags, std::nullopt);
    EXPECT_TRUE(tagButton.isExpanded());
    EXPECT_EQ(tagButton.searchField()->text(), QStringLiteral("AB"));
    // #Tab matches the kept search and comes first because the order is by character code, where
    // "T" precedes "a".
    EXPECT_EQ(tagButton.chipTags(),
              (QStringList{QStringLiteral("#Tab"), QStringLiteral("#abc"), QStringLiteral("#cab")}));

    // Clearing must empty both the field and the applied search text, which brings back #bc as
    // well.
    tagButton.clearAction()->trigger();
    EXPECT_TRUE(tagButton.searchField()->text().isEmpty());
    EXPECT_TRUE(tagButton.searchText().isEmpty());
    EXPECT_FALSE(tagButton.clearAction()->isVisible());
    EXPECT_EQ(tagButton.chipTags(), (QStringList{QStringLiteral("#Tab"), QStringLiteral("#abc"),
                                                 QStringLiteral("#bc"), QStringLiteral("#cab")}));

    QTest::mouseClick(tagButton.toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(tagButton.isExpanded());
    EXPECT_FALSE(tagButton.panel()->isVisible());
}

TEST_F(TagToggleButtonTest, TappingTheSelectedChipClearsTheFilterAndAnotherSelectsIt) {
    struct Case {
        std::optional<QString> selected;
        QString tapped;
        std::optional<QString> expected;
    };
    // The three cases are tapping the selected chip, which reports nullopt, tapping another chip,
    // which reports that tag, and tapping with nothing selected.
    const Case cases[] = {
        {QStringLiteral("#bc"), QStringLiteral("#bc"), std::nullopt},
        {QStringLiteral("#bc"), QStringLiteral("#abc"), QStringLiteral("#abc")},
        {std::nullopt, QStringLiteral("#cab"), QStringLiteral("#cab")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tapped.toStdString());
        // The fixture lives through the whole loop, so reports from the previous case have to be
        // dropped for the count of one to hold.
        picked.clear();
        TagToggleButton& tagButton = make(c.selected);
        // The panel starts closed, so it is opened before a chip is clicked.
        QTest::mouseClick(tagButton.toggleButton(), Qt::LeftButton);
        QPushButton* tapped = chip(c.tapped);
        ASSERT_NE(tapped, nullptr);
        QTest::mouseClick(tapped, Qt::LeftButton);
        ASSERT_EQ(picked.size(), 1);
        EXPECT_EQ(picked.first(), c.expected);
        // The caller's new selection rebuilds the chips from inside the tap; the panel stays open.
        tagButton.setTags(tags, c.expected);
        ASSERT_TRUE(norv::test::flushEvents());
        EXPECT_TRUE(tagButton.isExpanded());
        // Comparing a string with an empty optional gives false, so after a cleared filter this
        // expects no chip to be marked as selected.
        for (QPushButton* each : tagButton.chips())
            EXPECT_EQ(each->property("selected").toBool(), each->property("tag").toString() == c.expected);
    }
}

TEST_F(TagToggleButtonTest, ATagWithoutAColourIsBlueGrey) {
    // Both ways of having no colour take the fallback: #abc is in the map with an invalid colour,
    // and #missing is not in the map at all.
    EXPECT_EQ(TagToggleButton::colorOf(tags, QStringLiteral("#abc")), theme::color::blueGrey700);
    EXPECT_EQ(TagToggleButton::colorOf(tags, QStringLiteral("#missing")), theme::color::blueGrey700);
    EXPECT_EQ(TagToggleButton::colorOf(tags, QStringLiteral("#cab")), QColor(Qt::red));
}

// --- NoteNotifi ---

TEST(NoteNotifiTest, ShowsTheTitleAndTheEighteenShortcutLinesAsWritten) {
    NoteNotifi page;
    page.resize(600, 600);
    page.show();
    EXPECT_EQ(page.title()->text(), QStringLiteral("노트편집 명령어 소개"));
    EXPECT_EQ(page.title()->font().pixelSize(), 24);
    // These two sizes are asserted, not just expected, because the loop and the checks below index
    // both lists up to 17.
    ASSERT_EQ(NoteNotifi::lines().size(), 18);
    ASSERT_EQ(page.lineLabels().size(), 18);
    for (int index = 0; index < 18; ++index) {
        EXPECT_EQ(page.lineLabels()[index]->text(), NoteNotifi::lines()[index]) << index;
        EXPECT_TRUE(NoteNotifi::lines()[index].startsWith(QStringLiteral("✅ "))) << index;
    }
    // The double spaces are part of the text.
    EXPECT_EQ(NoteNotifi::lines()[0], QStringLiteral("✅  /  = 슬래시명령어"));
    EXPECT_EQ(NoteNotifi::lines()[1], QStringLiteral("✅ @  = 노트 간 연결"));
    EXPECT_EQ(NoteNotifi::lines()[8], QStringLiteral("✅ ``` + 스페이스바 = 코드블록"));
    EXPECT_EQ(NoteNotifi::lines()[13], QStringLiteral("✅ Shift + Tab  = 내여쓰기"));
    EXPECT_EQ(NoteNotifi::lines()[17], QStringLiteral("✅ 블록선택 후 Ctrl(command) + shift + S = 취소선"));
    // These are the 13 lines not compared literally above; none of them may contain a double
    // space.
    for (int index : {2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 14, 15, 16})
        EXPECT_FALSE(NoteNotifi::lines()[index].contains(QStringLiteral("  "))) << index;
}

// --- PdfListItem ---

TEST(PdfListItemTest, OpensOnlyCompletedRowsAndTheMarkAlwaysAsksForTheMenu) {
    struct Case {
        const char* name;
        QVariantMap row;
        QString shown;
        bool opens;
    };
    // A row with a status but no file name: it shows the fallback name and still opens, since
    // opening depends on the status alone.
    const QVariantMap noName{{QStringLiteral("status"), QStringLiteral("completed")}};
    const Case cases[] = {
        {"completed",
         {{QStringLiteral("file_name"), QStringLiteral("report.pdf")},
          {QStringLiteral("status"), QStringLiteral("completed")}},
         QStringLiteral("report.pdf"),
         true},
        {"processing",
         {{QStringLiteral("file_name"), QStringLiteral("draft.pdf")},
          {QStringLiteral("status"), QStringLiteral("processing")}},
         QStringLiteral("draft.pdf"),
         false},
        {"without a status",
         {{QStringLiteral("file_name"), QStringLiteral("old.pdf")}},
         QStringLiteral("old.pdf"),
         false},
        {"null status",
         {{QStringLiteral("file_name"), QStringLiteral("n.pdf")}, {QStringLiteral("status"), QVariant()}},
         QStringLiteral("n.pdf"),
         false},
        {"without a file name", noName, QStringLiteral("Unknown PDF"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambdas hold references to these two, so they are declared before the window and
        // outlive the row that it owns.
        int opened = 0;
        QList<QPoint> menus;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* row = new PdfListItem(
            c.row, false, [&opened] { ++opened; }, [&menus](QPoint at) { menus.append(at); });
        layout->addWidget(row);
        window.resize(300, 60);
        // Moving the window off the screen origin helps keep global positions apart from local
        // ones, so a menu position left in button coordinates would not match below.
        window.move(100, 200);
        window.show();
        ASSERT_TRUE(norv::test::flushEvents());
        EXPECT_EQ(PdfListItem::fileNameOf(c.row), c.shown);
        // The tooltip carries the full name, whatever the label has room for.
        EXPECT_EQ(row->nameLabel()->toolTip(), c.shown);

        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->nameLabel()->geometry().center()));
        EXPECT_EQ(opened, c.opens ? 1 : 0);

        // The menu comes on the press, moved 160 left and 10 up from the pointer; the row does not open.
        const QPoint press(4, 5);
        // With the press at (4, 5) inside the button, the menu is expected at the button's global
        // corner plus (4 - 160, 5 - 10), that is (-156, -5).
        QTest::mousePress(row->moreButton(), Qt::LeftButton, {}, press);
        ASSERT_EQ(menus.size(), 1);
        EXPECT_EQ(menus.first(), row->moreButton()->mapToGlobal(press) - QPoint(160, 10));
        // The release completes a click on the mark, yet it must neither ask for a second menu nor
        // count as a tap on the row.
        QTest::mouseRelease(row->moreButton(), Qt::LeftButton, {}, press);
        EXPECT_EQ(menus.size(), 1);
        EXPECT_EQ(opened, c.opens ? 1 : 0);
    }
}

TEST(PdfListItemTest, TheSelectedRowIsBlueGreyAndALongNameIsCut) {
    const QString longName = QStringLiteral("a-very-long-file-name-that-does-not-fit-into-the-sidebar.pdf");
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // Both callbacks are left empty because this test never clicks the row.
    auto* row = new PdfListItem(
        {{QStringLiteral("file_name"), longName}, {QStringLiteral("status"), QStringLiteral("completed")}},
        true, {}, {});
    layout->addWidget(row);
    // At 200 pixels the window is too narrow for the name, which forces the label to shorten it.
    window.resize(200, 60);
    window.show();
    ASSERT_TRUE(norv::test::flushEvents());
    EXPECT_TRUE(row->isSelected());
    // A pixel close to the corner shows the row's background rather than its text or mark.
    EXPECT_EQ(row->grab().toImage().pixelColor(2, 2), theme::color::blueGrey700);
    // The label's own text is shortened and ends in an ellipsis, so the complete name has to be
    // read from the tooltip.
    EXPECT_NE(row->nameLabel()->text(), longName);
    EXPECT_TRUE(row->nameLabel()->text().endsWith(QStringLiteral("…")));
    EXPECT_EQ(row->nameLabel()->toolTip(), longName);
}

}  // namespace
}  // namespace app::test
