/*
 * Drives the anonymous-name dialog with simulated keys and clicks and checks what its awaited task
 * yields. The table test opens the dialog through the static show call, finds it under the parent
 * widget, types, presses one control and waits on the task. Cancel, Escape and the loss of the
 * parent all end in an empty optional, while a refused empty name leaves the task pending. Texts
 * and colours are checked on a dialog built directly, without a task.
 */
#include "app/common/anonymous/views/anonymous_name_dialog.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "app/common/theme.h"
#include "tests/support/await_task.h"
#include "tests/support/qt_printers.h"
#include "tests/support/typing.h"

namespace {

// QTest::keyClicks only knows ASCII keys; Korean text goes in as key events carrying the text.
using norv::test::typeText;

// None clicks no button: the switch sends Return to the name field instead, so that row covers
// submitting from the keyboard.
enum class Button { Confirm, Cancel, Escape, None };

struct DialogCase {
    const char* label;
    QString typed;
    Button press;
    bool staysOpen;
    // Compared only when staysOpen is false; the rows that stay open are finished with a name
    // typed later.
    std::optional<QString> result;
};

// Searches the parent's descendants by object name and gives null when there is no match, which is
// how the table test detects that the dialog has been deleted.
app::AnonymousNameDialog* openDialogOf(QWidget& parent) {
    return parent.findChild<app::AnonymousNameDialog*>(QStringLiteral("anonymousNameDialog"));
}

TEST(AnonymousNameDialog, ButtonsFollowTheTable) {
    const DialogCase cases[] = {
        {"confirm with an empty field", QString(), Button::Confirm, true, std::nullopt},
        {"enter with an empty field", QString(), Button::None, true, std::nullopt},
        {"confirm returns the name as typed", QStringLiteral("익명 작성자"), Button::Confirm, false,
         QStringLiteral("익명 작성자")},
        {"spaces only are accepted untrimmed", QStringLiteral("   "), Button::Confirm, false,
         QStringLiteral("   ")},
        {"surrounding spaces are kept", QStringLiteral(" kim "), Button::Confirm, false,
         QStringLiteral(" kim ")},
        {"cancel returns none", QStringLiteral("무시됨"), Button::Cancel, false, std::nullopt},
        {"escape returns none", QStringLiteral("무시됨"), Button::Escape, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QWidget parent;
        parent.resize(600, 400);
        parent.show();
        // The task is held rather than awaited, since it cannot complete before the input below is
        // sent. The dialog must already exist when show returns, because the lookup follows
        // without a turn of the event loop.
        auto task = app::AnonymousNameDialog::show(&parent);
        app::AnonymousNameDialog* dialog = openDialogOf(parent);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->isModal());

        if (!c.typed.isEmpty()) typeText(dialog->nameField(), c.typed);
        switch (c.press) {
            case Button::Confirm:
                QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
                break;
            case Button::Cancel:
                QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
                break;
            case Button::Escape:
                QTest::keyClick(dialog, Qt::Key_Escape);
                break;
            case Button::None:
                QTest::keyClick(dialog->nameField(), Qt::Key_Return);
                break;
        }
        // Work queued by the click has to run before the checks, as the rows that stay open look
        // at the dialog before waiting on anything.
        QCoreApplication::processEvents();

        if (c.staysOpen) {
            EXPECT_TRUE(dialog->isVisible());
            EXPECT_FALSE(task.isReady());
            EXPECT_FALSE(dialog->enteredName().has_value());
            // Typing a name afterwards still works: the dialog was left open, not broken.
            typeText(dialog->nameField(), QStringLiteral("뒤늦은 이름"));
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
            // The late name must come out, which shows that the refused press did not already
            // complete the task.
            EXPECT_EQ(norv::test::wait(task), std::optional<QString>(QStringLiteral("뒤늦은 이름")));
        } else {
            EXPECT_EQ(norv::test::wait(task), c.result);
        }
        // The helper cleans up after itself.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // A deletion asked for with deleteLater is only a posted event, which processEvents need
        // not deliver, so this lookup means something only after the explicit flush.
        EXPECT_EQ(openDialogOf(parent), nullptr);
    }
}

TEST(AnonymousNameDialog, ShowsTitleHintAndButtonsOnDarkGrey) {
    app::AnonymousNameDialog dialog;
    auto* title = dialog.findChild<QLabel*>(QStringLiteral("dialogTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("익명 이름 설정"));
    EXPECT_EQ(dialog.nameField()->placeholderText(), QStringLiteral("사용할 이름을 입력하세요"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("취소"));
    EXPECT_EQ(dialog.confirmButton()->text(), QStringLiteral("확인"));
    EXPECT_EQ(dialog.findChildren<QLineEdit*>().size(), 1);

    dialog.resize(360, 180);
    dialog.show();
    QCoreApplication::processEvents();
    // Colours are checked as painted: an image 180 pixels high is sampled at (4, 176).
    const QImage image = dialog.grab().toImage();
    // A corner away from every child shows the grey 800 face.
    EXPECT_EQ(image.pixelColor(4, image.height() - 4).rgb(), app::theme::color::grey800.rgb());
    // The title is drawn in white.
    const QImage titleImage = title->grab().toImage();
    // One pure white pixel is enough, and both loops stop there; smoothed glyph edges blend with
    // the background and would not match.
    bool white = false;
    for (int y = 0; y < titleImage.height() && !white; ++y)
        for (int x = 0; x < titleImage.width() && !white; ++x)
            white = titleImage.pixelColor(x, y).rgb() == QColor(Qt::white).rgb();
    EXPECT_TRUE(white);
    // The field is empty and would paint only its placeholder, so the text colour is read from the
    // palette instead.
    EXPECT_EQ(dialog.nameField()->palette().color(QPalette::Text), QColor(Qt::white));
}

// A dialog that goes with its parent still completes its caller, with none.
TEST(AnonymousNameDialog, CompletesWithNoneWhenItsParentGoes) {
    auto parent = std::make_unique<QWidget>();
    parent->show();
    auto task = app::AnonymousNameDialog::show(parent.get());
    ASSERT_NE(openDialogOf(*parent), nullptr);
    // Deleting the parent deletes the dialog, its child, while the task is pending; that
    // destruction has to resume the waiter.
    parent.reset();
    EXPECT_EQ(norv::test::wait(task), std::nullopt);
}

}  // namespace
