#pragma once

#include <QFrame>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "app/features/notes/views/note_screen/editor/slash_commands.h"

class QLabel;

namespace app {

class NoteScreenState;

// The white icon of a slash-menu row.
QIcon slashCommandIcon(SlashIcon icon);

// One row of the slash menu: icon, gap, title. The pointer moving over it reports `hovered` (a pointer
// resting where the row appears does not); a click reports `tapped`. The selected row stands on a lighter
// ground with a light-blue bar on its left.
class SlashCommandItem : public QWidget {
    Q_OBJECT

public:
    SlashCommandItem(const QIcon& icon, const QString& title, std::function<void()> hovered,
                     std::function<void()> tapped, QWidget* parent = nullptr);

    QString title() const;
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    std::function<void()> hovered_;
    std::function<void()> tapped_;
    bool selected_ = false;
};

SlashCommandItem* buildSlashCommandItem(const QIcon& icon, std::function<void()> hovered,
                                        std::function<void()> tapped, bool selected, const QString& title,
                                        QWidget* parent);

// The slash menu: a 250-pixel-wide dark panel with the eleven command rows. It follows the state's
// highlighted row, sends its keys to the state's key handler and runs a clicked row's command. The list is
// fixed, so a key the handler leaves (a letter, a blank, Backspace) is typing: the menu closes and the key
// goes on to the editor's text.
class SlashCommandMenu : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 250;

    explicit SlashCommandMenu(NoteScreenState& state, QWidget* parent = nullptr);

    // Shows, places and highlights as the state says; `window` is the size the placement keeps within.
    void refresh(QSize window);
    const QList<SlashCommandItem*>& rows() const { return rows_; }
    // Where the typing the menu does not take goes.
    void setTextArea(QWidget* textArea) { textArea_ = textArea; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    NoteScreenState& state_;
    QList<SlashCommandItem*> rows_;
    QPointer<QWidget> textArea_;
};

}  // namespace app
