/*
 * Drives the dialog for naming a new canvas through a table of user actions and checks what each
 * one hands to the creation callback and how the dialog ends. Every row runs against a fresh
 * dialog, whose callback and finished signal write into locals that are compared with the row
 * afterwards.
 */
#include "app/features/canvas/views/create_canvas_dialog.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <optional>

namespace app {
namespace {

struct DialogCase {
    const char* what;
    std::function<void(CreateCanvasDialog&)> act;
    // No call and an empty title are different outcomes: the "emptied" row expects an empty string
    // to arrive, the "cancel" row expects nullopt.
    std::optional<QString> created;  // what reached onCreate, if anything
    int result;
};

TEST(CreateCanvasDialogTest, CreateHandsOverTheTextAsTypedAndEnterAndEscapeAnswer) {
    const DialogCase cases[] = {
        {"untouched", [](CreateCanvasDialog& d) { d.createButton()->click(); }, QStringLiteral("New Drawing"),
         QDialog::Accepted},
        {"emptied",
         [](CreateCanvasDialog& d) {
             d.titleField()->clear();
             d.createButton()->click();
         },
         QString(), QDialog::Accepted},
        {"typed with spaces",
         [](CreateCanvasDialog& d) {
             d.titleField()->setText(QStringLiteral("  스케치 "));
             d.createButton()->click();
         },
         QStringLiteral("  스케치 "), QDialog::Accepted},
        {"cancel", [](CreateCanvasDialog& d) { d.cancelButton()->click(); }, std::nullopt, QDialog::Rejected},
        {"enter in the field",
         [](CreateCanvasDialog& d) {
             d.titleField()->setText(QStringLiteral("보드"));
             QTest::keyClick(d.titleField(), Qt::Key_Return);
         },
         QStringLiteral("보드"), QDialog::Accepted},
        {"enter on the focused cancel button",
         [](CreateCanvasDialog& d) {
             d.cancelButton()->setFocus();
             // The keypad Enter creates the drawing although Cancel has the focus, so the key does
             // not follow the focused button.
             QTest::keyClick(d.cancelButton(), Qt::Key_Enter, Qt::KeypadModifier);
         },
         QStringLiteral("New Drawing"), QDialog::Accepted},
        {"escape in the field",
         [](CreateCanvasDialog& d) { QTest::keyClick(d.titleField(), Qt::Key_Escape); }, std::nullopt,
         QDialog::Rejected},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the dialog because the callback writes to it by reference.
        std::optional<QString> created;
        CreateCanvasDialog dialog([&](const QString& title) { created = title; });
        // -1 is neither Rejected (0) nor Accepted (1), so a finished signal that never came fails
        // the comparison below.
        int finished = -1;
        QObject::connect(&dialog, &QDialog::finished, [&](int result) { finished = result; });
        dialog.show();
        EXPECT_EQ(dialog.titleField()->text(), QStringLiteral("New Drawing"));
        EXPECT_EQ(dialog.titleField()->placeholderText(), QStringLiteral("Drawing Title"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Create New Drawing"));
        c.act(dialog);
        EXPECT_EQ(created, c.created);
        EXPECT_EQ(finished, c.result);
        EXPECT_EQ(dialog.isVisible(), c.result == -1);
    }
}

}  // namespace
}  // namespace app
