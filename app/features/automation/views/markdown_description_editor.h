#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace norv::markdown {
class MarkdownView;
}

namespace app {

// The description field of the save dialogs: Markdown source with an insert toolbar, and a rendered preview.
// Opens with an example description and reports its whole text after every change of the field's value
// (text, cursor or selection), never at opening.
class MarkdownDescriptionEditor : public QWidget {
    Q_OBJECT

public:
    using OnChanged = std::function<void(const QString& text)>;

    explicit MarkdownDescriptionEditor(OnChanged onChanged, QWidget* parent = nullptr);

    static QString exampleText();

    // Puts `snippet` (each "{}" replaced by the placeholder, when one is given) in front of the selection's
    // start, or at the end while the field was never focused, and leaves the cursor right after it.
    void insertMarkdownSyntax(const QString& snippet,
                              const std::optional<QString>& placeholder = std::nullopt);

    QPlainTextEdit* field() const { return field_; }
    QTabBar* tabs() const { return tabs_; }
    QWidget* toolbar() const { return toolbar_; }
    norv::markdown::MarkdownView* preview() const { return preview_; }
    // The toolbar button with this tooltip, or null.
    QToolButton* toolbarButton(const QString& tooltip) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTab(int index);
    void reportChange();

    OnChanged onChanged_;
    QTabBar* tabs_;
    QWidget* toolbar_;
    QStackedWidget* pages_;
    QPlainTextEdit* field_;
    norv::markdown::MarkdownView* preview_;
    bool focusedOnce_ = false;
};

}  // namespace app
