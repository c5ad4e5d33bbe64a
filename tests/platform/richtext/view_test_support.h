/*
 * Gives editor tests a fixture that shows a real editor over a fresh controller, plus printers for
 * failure messages. open() has to run before the other helpers, since they reach through the
 * editor and controller it creates. Tests then act on the controller or the viewport, and
 * expectInStep() compares the model with the text area's own document, the mirror.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <memory>

#include "platform/richtext/controller.h"
#include "platform/richtext/view/rich_text_editor.h"
#include "tests/support/qt_printers.h"
#include "tests/support/wait.h"

namespace norv::richtext {
// Readable deltas and selections in failure messages.
inline void PrintTo(const Delta& delta, std::ostream* out) {
    *out << QJsonDocument(delta.toJson()).toJson(QJsonDocument::Compact).toStdString();
}
inline void PrintTo(const TextSelection& selection, std::ostream* out) {
    *out << "{" << selection.baseOffset << ", " << selection.extentOffset << "}";
}
}  // namespace norv::richtext

namespace norv::richtext::test {

inline Attributes attrs(const QString& key, const QJsonValue& value) {
    Attributes attributes;
    attributes.insert(key, value);
    return attributes;
}

// A shown editor over its own controller.
class EditorFixture : public ::testing::Test {
protected:
    void open(Document document = Document(), EditorSettings settings = {}) {
        // The editor was given a raw pointer to the controller, so it has to go before that
        // controller is replaced.
        editor.reset();
        controller = std::make_unique<RichTextController>(std::move(document));
        editor = std::make_unique<RichTextEditor>(controller.get(), std::move(settings));
        editor->resize(480, 320);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
        area()->setFocus();
        QApplication::processEvents();
        // A long document is built on a worker first.
        ASSERT_TRUE(norv::test::waitUntil([&] { return !editor->isBuildingDocument(); }));
    }

    QTextEdit* area() const { return qobject_cast<QTextEdit*>(editor->textArea()); }
    QWidget* viewport() const { return area()->viewport(); }
    QTextDocument* mirror() const { return area()->document(); }
    // The mirror's text in the model's terms (ends with the final line break).
    QString mirrorText() const { return mirror()->toPlainText() + QLatin1Char('\n'); }
    QString modelText() const { return controller->document().toPlainText(); }

    void expectInStep() const {
        EXPECT_EQ(mirrorText(), modelText());
        // The final line break opens no further block: "a\nb\n" in the model is "a\nb" in the
        // mirror, two lines and two blocks.
        EXPECT_EQ(mirror()->blockCount(), controller->document().lineCount());
    }
    QTextCharFormat mirrorFormatAt(int position) const {
        QTextCursor cursor(mirror());
        // charFormat() describes the character before the cursor, so the format of character 0 is
        // read with the cursor at 1.
        cursor.setPosition(position + 1);
        return cursor.charFormat();
    }
    void select(qsizetype base, qsizetype extent) { controller->updateSelection({base, extent}); }

    // Declared before the editor so that it is destroyed after it.
    std::unique_ptr<RichTextController> controller;
    std::unique_ptr<RichTextEditor> editor;
};

}  // namespace norv::richtext::test
