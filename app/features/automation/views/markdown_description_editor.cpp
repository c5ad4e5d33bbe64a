/*
 * Edits a Markdown text on one tab and shows it rendered on the other. The plain text field holds
 * the only copy of the text: toolbar buttons insert snippets into it, the preview is filled from
 * it when its tab is opened, and the change callback is given its full content. The tab index
 * serves as the page index as well, so tabs and pages have to be added in the same order. An event
 * filter on the field notes its first focus, which decides where snippets go.
 */
#include "app/features/automation/views/markdown_description_editor.h"

#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "app/common/icons.h"
#include "app/common/theme.h"
#include "platform/markdown/markdown_view.h"

namespace app {

namespace {

// One toolbar button. With a placeholder, the "{}" in the snippet is replaced by it: "**{}**" and
// "bold text" give "**bold text**". Without one the snippet goes in as it stands.
struct ToolbarEntry {
    const char* tooltip;
    const char* glyph;  // drawn as the button's icon
    QString snippet;
    std::optional<QString> placeholder;
};

// Block snippets begin with a line break so that their marker starts a line of its own even when
// the cursor stands in the middle of one. Inline snippets have none and stay within the sentence.
QList<ToolbarEntry> toolbarEntries() {
    const QString fence = QStringLiteral("```");
    return {
        {"Heading", "H", QStringLiteral("\n# {}"), QStringLiteral("heading")},
        {"Bold", "B", QStringLiteral("**{}**"), QStringLiteral("bold text")},
        {"Italic", "I", QStringLiteral("*{}*"), QStringLiteral("italic text")},
        {"Inline Code", "<>", QStringLiteral("`{}`"), QStringLiteral("code")},
        {"Bullet List", "\u2022", QStringLiteral("\n- {}"), QStringLiteral("list item")},
        {"Numbered List", "1.", QStringLiteral("\n1. {}"), QStringLiteral("list item")},
        {"Link", "\u221e", QStringLiteral("[{}](url)"), QStringLiteral("link text")},
        {"Code Block", "{}", QStringLiteral("\n") + fence + QStringLiteral("python\n{}\n") + fence,
         QStringLiteral("code here")},
        {"Quote", "\u201d", QStringLiteral("\n> {}"), QStringLiteral("quote text")},
        {"Table", "\u25a6",
         QStringLiteral("\n| Header 1 | Header 2 |\n|----------|----------|\n| Cell 1   | Cell 2   |\n"),
         std::nullopt},
        {"Divider", "\u2014", QStringLiteral("\n--- "), std::nullopt},
    };
}

QIcon glyphIcon(const QString& glyph) {
    return icons::drawn(theme::color::grey700, [glyph](QPainter& painter) {
        QFont font = painter.font();
        // Glyphs of two characters, such as "1.", get the smaller size so that they fit the same
        // square as the single ones.
        font.setPixelSize(glyph.size() > 1 ? 12 : 16);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, glyph);
    });
}

}  // namespace

MarkdownDescriptionEditor::MarkdownDescriptionEditor(OnChanged onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("markdownDescriptionEditor"));
    setFixedHeight(450);
    // A plain `QWidget` subclass doesn't paint the border and background of its style sheet
    // without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The rule names this object, so the border isn't inherited by the widgets inside.
    setStyleSheet(
        QStringLiteral("#markdownDescriptionEditor { border: 1px solid #bdbdbd; border-radius: 8px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);

    tabs_ = new QTabBar(this);
    tabs_->addTab(icons::drawn(theme::color::grey700,
                               [](QPainter& p) {
                                   p.drawLine(QPointF(5, 19), QPointF(17, 7));
                                   p.drawLine(QPointF(15, 5), QPointF(19, 9));
                               }),
                  QStringLiteral("Edit"));
    tabs_->addTab(icons::eye(theme::color::grey700, false), QStringLiteral("Preview"));
    layout->addWidget(tabs_);

    toolbar_ = new QWidget(this);
    auto* tools = new QHBoxLayout(toolbar_);
    tools->setContentsMargins(0, 0, 0, 0);
    tools->setSpacing(4);
    for (const ToolbarEntry& entry : toolbarEntries()) {
        auto* button = new QToolButton(toolbar_);
        button->setToolTip(QString::fromUtf8(entry.tooltip));
        button->setIcon(glyphIcon(QString::fromUtf8(entry.glyph)));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(true);
        // The entry is captured by value, since the list it comes from is gone once the loop ends
        // while the button lives on.
        connect(button, &QToolButton::clicked, this,
                [this, entry] { insertMarkdownSyntax(entry.snippet, entry.placeholder); });
        tools->addWidget(button);
    }
    tools->addStretch();
    layout->addWidget(toolbar_);

    pages_ = new QStackedWidget(this);
    field_ = new QPlainTextEdit(pages_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(14);
    field_->setFont(mono);
    field_->setFrameShape(QFrame::NoFrame);
    field_->setPlaceholderText(QStringLiteral("Write your description in Markdown..."));
    field_->setPlainText(exampleText());
    field_->installEventFilter(this);
    pages_->addWidget(field_);

    auto* scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    preview_ = new norv::markdown::MarkdownView(scroll);
    preview_->setStyleSheet(QStringLiteral("background: white;"));
    scroll->setWidget(preview_);
    pages_->addWidget(scroll);
    layout->addWidget(pages_, 1);

    // Connected after the example text is in: opening reports nothing.
    connect(field_, &QPlainTextEdit::textChanged, this, &MarkdownDescriptionEditor::reportChange);
    // Cursor and selection moves are reported too, so one edit can call the callback more than
    // once with the same text. The receiver has to cope with repeats.
    connect(field_, &QPlainTextEdit::cursorPositionChanged, this, &MarkdownDescriptionEditor::reportChange);
    connect(field_, &QPlainTextEdit::selectionChanged, this, &MarkdownDescriptionEditor::reportChange);
    connect(tabs_, &QTabBar::currentChanged, this, &MarkdownDescriptionEditor::showTab);
    // The tab bar made its first tab current before the signal was connected, so the starting
    // state is set by hand.
    showTab(0);
}

QString MarkdownDescriptionEditor::exampleText() {
    return QStringLiteral(
        "# \U0001F4A1 Description Example\n"
        "\n"
        "## What does this script do?\n"
        "Describe the main purpose of your script here.\n"
        "\n"
        "## Usage\n"
        "- Step 1: ...\n"
        "- Step 2: ...\n"
        "\n"
        "## Requirements\n"
        "- Python packages: `pandas`, `numpy`\n"
        "- Files: Specify any required input files\n"
        "\n"
        "## Examples\n"
        "```python\n"
        "# Example code snippet\n"
        "import pandas as pd\n"
        "import numpy as np\n"
        "\n"
        "def main():\n"
        "    print(\"Hello, World!\")\n"
        "    \n"
        "if __name__ == \"__main__\":\n"
        "    main()\n"
        "```\n"
        "\n"
        "## Notes\n"
        "Any additional notes or warnings.\n"
        "\n"
        "## Version History\n"
        "- v1.0: Initial version\n");
}

// The selected text isn't replaced but ends up behind the snippet. With "abc" and a selection
// starting at 1, the bold snippet (13 characters once filled) gives "a**bold text**bc" and leaves
// the cursor at 14.
void MarkdownDescriptionEditor::insertMarkdownSyntax(const QString& snippet,
                                                     const std::optional<QString>& placeholder) {
    const QString text = field_->toPlainText();
    // A field never focused has no cursor of the user's: the snippet goes at the end.
    const int start = focusedOnce_ ? field_->textCursor().selectionStart() : int(text.size());
    QString inserted = snippet;
    if (placeholder) inserted.replace(QStringLiteral("{}"), *placeholder);
    // Inserted through a cursor: one step of the field's undo history, which stays.
    QTextCursor cursor(field_->document());
    // Moving the position moves the anchor along with it, so this cursor has no selection and the
    // insertion overwrites nothing.
    cursor.setPosition(start);
    cursor.insertText(inserted);
    cursor.setPosition(start + int(inserted.size()));
    field_->setTextCursor(cursor);
}

// The tooltip serves as the button's key, so it has to stay unique among the toolbar entries; the
// first match wins.
QToolButton* MarkdownDescriptionEditor::toolbarButton(const QString& tooltip) const {
    for (QToolButton* button : toolbar_->findChildren<QToolButton*>())
        if (button->toolTip() == tooltip) return button;
    return nullptr;
}

bool MarkdownDescriptionEditor::eventFilter(QObject* watched, QEvent* event) {
    // Set once and not taken back: a click on the toolbar may take the focus away, yet the field's
    // cursor is still the user's. The event itself is passed on unchanged.
    if (watched == field_ && event->type() == QEvent::FocusIn) focusedOnce_ = true;
    return QWidget::eventFilter(watched, event);
}

// The preview is rendered on entering its tab, not at each keystroke. An empty text shows a hint
// instead, while one of only white space counts as text.
void MarkdownDescriptionEditor::showTab(int index) {
    toolbar_->setVisible(index == 0);
    if (index == 1) {
        const QString text = field_->toPlainText();
        preview_->renderer().setMarkdown(text.isEmpty() ? QStringLiteral("> Start writing to see preview...")
                                                        : text);
    }
    pages_->setCurrentIndex(index);
}

void MarkdownDescriptionEditor::reportChange() {
    // Calling an empty `std::function` would throw, so an editor made without a callback reports
    // nothing.
    if (onChanged_) onChanged_(field_->toPlainText());
}

}  // namespace app
