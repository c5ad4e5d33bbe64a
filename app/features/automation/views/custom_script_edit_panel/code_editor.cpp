/*
 * Provides the Python code field: a plain text editor with highlighting, a line number gutter, and
 * a height that follows its text. The gutter is a child widget laid over a left margin of the
 * viewport, and it hands its painting back to the editor, which knows where the lines are. A
 * change in the line count updates gutter width and field height, while scrolling and repaints are
 * passed on to the gutter. loadCodeFont() should run before the first editor is made, because
 * codeFont() reads the family it found.
 */
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextBlock>

#include "app/common/assets.h"
#include "platform/markdown/rule_highlighter.h"

namespace app {

namespace {

constexpr const char* kCodeFontFiles[] = {"fonts/FiraCode-Regular.ttf", "fonts/FiraCode-Bold.ttf"};
constexpr QColor kEditorBackground{0x1E, 0x1E, 0x1E};
constexpr QColor kEditorText{0xD4, 0xD4, 0xD4};
constexpr QColor kGutterBackground{0x25, 0x25, 0x26};
constexpr QColor kGutterText{0x85, 0x85, 0x85};
constexpr int kGutterPadding = 8;

// Shared by loadCodeFont(), which fills it, and codeFont(); it stays empty until a font file has
// loaded.
QString& loadedFamily() {
    static QString family;
    return family;
}

}  // namespace

// The static initialiser runs once, so further calls cost nothing, but a failed load isn't tried
// again either. A file that can't be loaded yields no families and is skipped; the first family
// found names the font.
void loadCodeFont() {
    static const bool loaded = [] {
        for (const char* file : kCodeFontFiles) {
            const int id = QFontDatabase::addApplicationFont(assetPath(QString::fromLatin1(file)));
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty() && loadedFamily().isEmpty()) loadedFamily() = families.first();
        }
        return true;
    }();
    (void)loaded;
}

QFont codeFont(int pixelSize) {
    QFont font(loadedFamily().isEmpty() ? QStringLiteral("Fira Code") : loadedFamily());
    // If the family isn't available, the hint asks Qt for a monospaced substitute, which keeps
    // columns aligned.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(pixelSize);
    return font;
}

// A thin shell around the editor, because the block geometry needed for painting is protected in
// QPlainTextEdit and so out of the gutter's reach.
class LineNumberGutter : public QWidget {
public:
    explicit LineNumberGutter(PythonCodeEditor* editor) : QWidget(editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_->gutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_->paintGutter(event); }

private:
    PythonCodeEditor* editor_;
};

PythonCodeEditor::PythonCodeEditor(QWidget* parent)
    : QPlainTextEdit(parent), gutter_(new LineNumberGutter(this)) {
    setObjectName(QStringLiteral("pythonCodeEditor"));
    setFont(codeFont(kFontSize));
    setLineWrapMode(QPlainTextEdit::NoWrap);
    // Four spaces wide, measured with the font set above, so the font has to come first.
    setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(u' ') * 4);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("QPlainTextEdit#pythonCodeEditor { background: %1; color: %2; "
                                 "selection-background-color: #264f78; border-radius: 6px; }")
                      .arg(kEditorBackground.name(), kEditorText.name()));
    highlighter_ = new norv::markdown::RuleHighlighter(*norv::markdown::syntaxRules(u"python"),
                                                       norv::markdown::SyntaxPalette::dark(), document());
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] {
        placeGutter();
        followLines();
    });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A non-zero `dy` means the text was scrolled, so the gutter's pixels move along with it;
        // otherwise only the strip beside the changed text is repainted.
        if (dy != 0)
            gutter_->scroll(0, dy);
        else
            gutter_->update(0, rect.y(), gutter_->width(), rect.height());
    });
    // The signals report changes only, so the initial layout is done by hand.
    placeGutter();
    followLines();
}

// Keeps signals raised while the base class is torn down from running the lambdas above on members
// that are already gone.
PythonCodeEditor::~PythonCodeEditor() {
    disconnect(this, nullptr, this, nullptr);
}

int PythonCodeEditor::gutterWidth() const {
    int digits = 1;
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10) ++digits;
    digits = std::max(digits, 2);
    return kGutterPadding * 2 + fontMetrics().horizontalAdvance(u'9') * digits;
}

QSize PythonCodeEditor::sizeHint() const {
    // Every line shown, within the field's bounds.
    const int lines = std::max(1, blockCount());
    // With wrapping off each block takes one line, so the block count gives the text height. Past
    // `kMaxHeight` the field stops growing and scrolls instead.
    const int content = qCeil(lines * QFontMetricsF(font()).lineSpacing()) +
                        2 * int(document()->documentMargin()) + frameWidth() * 2 + 4;
    return {QPlainTextEdit::sizeHint().width(), std::clamp(content, kMinHeight, kMaxHeight)};
}

void PythonCodeEditor::followLines() {
    const int height = sizeHint().height();
    // Past either bound the hint stays the same, so adding lines there causes no new layout.
    if (height == lastHeight_) return;
    lastHeight_ = height;
    setFixedHeight(height);
}

void PythonCodeEditor::placeGutter() {
    // The margin frees the strip that the gutter then covers; both use the same width, or numbers
    // and code would overlap.
    setViewportMargins(gutterWidth(), 0, 0, 0);
    const QRect inside = contentsRect();
    gutter_->setGeometry(inside.left(), inside.top(), gutterWidth(), inside.height());
}

void PythonCodeEditor::resizeEvent(QResizeEvent* event) {
    // The base class goes first so the gutter takes its height from the finished layout.
    QPlainTextEdit::resizeEvent(event);
    placeGutter();
}

void PythonCodeEditor::paintGutter(QPaintEvent* event) {
    // Qt allows painting on a widget only during its own paint event, so this must be called from
    // the gutter's paintEvent() alone.
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), kGutterBackground);
    painter.setFont(font());
    painter.setPen(kGutterText);
    const int right = gutter_->width() - kGutterPadding;
    const int lineHeight = fontMetrics().height();
    // Only the blocks the viewport shows are drawn.
    for (QTextBlock block = firstVisibleBlock(); block.isValid(); block = block.next()) {
        // Shifted into viewport coordinates, which match the gutter's vertically because the top
        // margin is 0.
        const QRectF box = blockBoundingGeometry(block).translated(contentOffset());
        // Blocks run downwards, so the first one below the dirty area ends the loop; those above
        // it are merely skipped.
        if (box.top() > event->rect().bottom()) break;
        if (block.isVisible() && box.bottom() >= event->rect().top())
            painter.drawText(QRect(0, int(box.top()), right, lineHeight), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
    }
}

}  // namespace app
