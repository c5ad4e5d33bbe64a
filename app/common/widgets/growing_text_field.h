#pragma once

#include <QPlainTextEdit>
#include <QString>

class QKeyEvent;

namespace app {

// A plain-text field of `minLines` to `maxLines` lines: it grows with its text and scrolls beyond. With a
// send action, Enter sends (submitted()) and Shift+Enter breaks the line; without one, Enter breaks the
// line as in any multi-line field.
class GrowingTextField : public QPlainTextEdit {
    Q_OBJECT

public:
    GrowingTextField(int minLines, int maxLines, bool sendsOnEnter, QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the text and puts the caret at its end.
    void setText(const QString& text);
    // How many lines the field is high now.
    int shownLines() const { return shownLines_; }

signals:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void fit();

    int minLines_;
    int maxLines_;
    bool sendsOnEnter_;
    int shownLines_ = 0;
};

}  // namespace app
