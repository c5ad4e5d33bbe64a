/*
 * Tests checklist boxes in the editor by plugging in a builder that paints one flat colour per
 * state and records what is asked of it. Painting the viewport makes the editor call build with a
 * state and a callback; a click on the box reaches the view's tap, which passes the wanted state
 * to that callback, and the line in the document changes. Results are read from two sides, the
 * list attribute of the line and the colour of a pixel inside the box.
 */
#include <QImage>
#include <QPainter>
#include <optional>
#include <vector>

#include "platform/richtext/view/checkbox_builder.h"
#include "tests/platform/richtext/view_test_support.h"
#include "tests/support/case_name.h"

namespace norv::richtext::test {
namespace {

const QColor kCheckedColor(0x00, 0xC0, 0x40);
const QColor kUncheckedColor(0xC0, 0x00, 0xC0);

// Fills its box with one colour per state; a tap answers with what the test chose (the opposite state
// by default).
class RecordingBuilder : public CheckboxBuilder {
public:
    class View : public CheckboxView {
    public:
        View(const RecordingBuilder* owner, bool checked, std::function<void(bool)> onChanged)
            : owner_(owner), checked_(checked), onChanged_(std::move(onChanged)) {}
        QSize size() const override { return {14, 14}; }
        void paint(QPainter& painter, const QRect& rect) const override {
            painter.fillRect(rect, checked_ ? kCheckedColor : kUncheckedColor);
        }
        // The callback is copied to the builder so that a test can call it again long after the
        // tap is over.
        void tap() override {
            ++owner_->taps;
            owner_->tapped = onChanged_;
            onChanged_(owner_->answer.value_or(!checked_));
        }

    private:
        // Not owned, so the builder has to outlive its views; the fixture holds it by shared_ptr.
        const RecordingBuilder* owner_;
        bool checked_;
        std::function<void(bool)> onChanged_;
    };

    std::unique_ptr<CheckboxView> build(bool checked, std::function<void(bool)> onChanged) const override {
        built.push_back(checked);
        return std::make_unique<View>(this, checked, std::move(onChanged));
    }

    // Mutable because build is const and the views see the builder through a const pointer.
    mutable std::vector<bool> built;
    mutable int taps = 0;
    mutable std::function<void(bool)> tapped;  // the callback of the last tap
    std::optional<bool> answer;
};

class CheckboxTest : public EditorFixture {
protected:
    // "first" and its break take positions 0 to 5, so the checked line starts at 6.
    void openList(std::shared_ptr<RecordingBuilder> with) {
        builder = std::move(with);
        EditorSettings settings;
        settings.checkboxBuilder = builder;
        open(Document(Delta()
                          .insert("first")
                          .insert("\n", attrs(keys::list, list_values::unchecked))
                          .insert("second")
                          .insert("\n", attrs(keys::list, list_values::checked))
                          .insert("plain\n")),
             std::move(settings));
    }
    // Where the box of the line starting at `lineStart` is, in viewport coordinates.
    QPoint boxPoint(qsizetype lineStart) const {
        // Ten pixels left of the text lies within the 14 pixel box beside it. The caret rectangle
        // is in the coordinates of the area, hence the mapping.
        const QRect caret = editor->characterRect(lineStart);
        return viewport()->mapFrom(area(), QPoint(caret.left() - 10, caret.center().y()));
    }
    QColor shownAt(const QPoint& point) const { return viewport()->grab().toImage().pixelColor(point); }
    QString listOf(qsizetype line) const {
        return controller->document().line(line).attributes.value(keys::list).toString();
    }

    std::shared_ptr<RecordingBuilder> builder;
};

TEST_F(CheckboxTest, BuilderPaintsTheBoxesOfChecklistLinesOnly) {
    openList(std::make_shared<RecordingBuilder>());
    // Drops what was built while opening, so the list below counts this one paint.
    builder->built.clear();
    const QImage shown = viewport()->grab().toImage();
    EXPECT_EQ(builder->built, (std::vector<bool>{false, true})) << "one view per checklist line on screen";
    EXPECT_EQ(shown.pixelColor(boxPoint(0)), kUncheckedColor);
    EXPECT_EQ(shown.pixelColor(boxPoint(6)), kCheckedColor);
    // No bullet or box of Qt's own left of the text: around the builder's box the row is blank.
    const QRect caret = editor->characterRect(0).translated(-viewport()->pos());
    // Column 1 serves as the background; a pixel left of the text with neither this colour nor
    // that of the box counts as a stray mark.
    const QColor blank = shown.pixelColor(1, caret.top());
    for (int y = caret.top(); y <= caret.bottom(); ++y)
        for (int x = 0; x < caret.left(); ++x) {
            const QColor color = shown.pixelColor(x, y);
            if (color != blank && color != kUncheckedColor) ADD_FAILURE() << "mark at " << x << "," << y;
        }
}

struct TapCase {
    const char* name;
    std::optional<bool> answer;  // what the view passes back; none: the opposite of its state
    bool readOnly;
    const char* firstLineAfter;
};

void PrintTo(const TapCase& c, std::ostream* out) {
    *out << c.name;
}

class CheckboxTapTest : public CheckboxTest, public ::testing::WithParamInterface<TapCase> {};

TEST_P(CheckboxTapTest, TheViewDecidesAndTheEditorSetsTheLine) {
    const TapCase& c = GetParam();
    auto recording = std::make_shared<RecordingBuilder>();
    recording->answer = c.answer;
    openList(recording);
    controller->setReadOnly(c.readOnly);
    const Delta before = controller->document().toDelta();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, boxPoint(0));
    // On a read-only editor the view must not even be asked, which an unchanged document alone
    // would not show.
    EXPECT_EQ(builder->taps, c.readOnly ? 0 : 1);
    EXPECT_EQ(listOf(0), QString::fromUtf8(c.firstLineAfter));
    EXPECT_EQ(listOf(1), list_values::checked) << "other lines stay";
    if (QString::fromUtf8(c.firstLineAfter) == list_values::unchecked) {
        EXPECT_EQ(controller->document().toDelta(), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Taps, CheckboxTapTest,
                         ::testing::Values(TapCase{"Toggles", std::nullopt, false, "checked"},
                                           TapCase{"SameStateChangesNothing", false, false, "unchecked"},
                                           TapCase{"ReadOnlyDoesNotAsk", std::nullopt, true, "unchecked"}),
                         norv::test::CaseName());

TEST_F(CheckboxTest, ToggleRepaintsTheBoxAndUndoRestoresIt) {
    openList(std::make_shared<RecordingBuilder>());
    // Taken once and used for all the checks, which relies on a toggle leaving the box in its
    // place.
    const QPoint box = boxPoint(0);
    ASSERT_EQ(shownAt(box), kUncheckedColor);
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, box);
    ASSERT_EQ(listOf(0), list_values::checked);
    EXPECT_EQ(shownAt(box), kCheckedColor);
    controller->undo();
    EXPECT_EQ(listOf(0), list_values::unchecked);
    EXPECT_EQ(shownAt(box), kUncheckedColor);
}

TEST_F(CheckboxTest, CallbackKeptPastTheTapOnlyChangesAChecklistLine) {
    openList(std::make_shared<RecordingBuilder>());
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, boxPoint(0));
    ASSERT_EQ(listOf(0), list_values::checked);
    controller->formatText(0, 0, Attribute::list(list_values::bullet));
    // If the callback did not look at the line again, this would write unchecked over the bullet.
    builder->tapped(false);
    EXPECT_EQ(listOf(0), list_values::bullet) << "the line is no checklist line any more";
}

}  // namespace
}  // namespace norv::richtext::test
