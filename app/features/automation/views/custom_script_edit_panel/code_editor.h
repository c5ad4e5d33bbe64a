#pragma once

#include <QFont>
#include <QPlainTextEdit>
#include <memory>

namespace norv::markdown {
class RuleHighlighter;
}

namespace app {

// Loads the code font (Fira Code, copied into the program's assets at build time) into the application's
// font database. Called once at start-up; later calls do nothing.
void loadCodeFont();
// The code font at `pixelSize` (a monospace fallback when the font could not be loaded).
QFont codeFont(int pixelSize);

// A dark Python code field: line numbers in a gutter on its left, the code coloured by the chat's Python
// rule table, and a height that follows its lines between kMinHeight and kMaxHeight.
class PythonCodeEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PythonCodeEditor(QWidget* parent = nullptr);
    ~PythonCodeEditor() override;

    int gutterWidth() const;
    QWidget* gutter() const { return gutter_; }
    QSize sizeHint() const override;

    static constexpr int kMinHeight = 120;
    static constexpr int kMaxHeight = 1000;
    static constexpr int kFontSize = 13;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class LineNumberGutter;
    void paintGutter(QPaintEvent* event);
    void placeGutter();
    void followLines();

    QWidget* gutter_;
    // Owned by the document.
    norv::markdown::RuleHighlighter* highlighter_;
    int lastHeight_ = 0;
};

}  // namespace app
