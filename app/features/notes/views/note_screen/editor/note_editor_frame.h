#pragma once

#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/view/editor_settings.h"

class QKeyEvent;
class QMouseEvent;

namespace norv::richtext {
class RichTextEditor;
}

namespace app {

class NoteHeaderRow;
class SelectionToolbar;
class SlashCommandMenu;

// The note editor's settings: margins, styles (checked list lines struck through, tags on their colour),
// the checklist boxes, and the embed builders in the order given (note, canvas and PDF links, rules,
// images).
norv::richtext::EditorSettings noteEditorSettings(
    std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> embedBuilders = {});

// The open note's column of the main area: a gap, the header row, and the editor area holding the
// rich-text editor and, over a selection, the floating toolbar. It follows the screen state's editor
// controller, ends a list when Enter is pressed on its empty last item, and shows, hides and places the
// toolbar.
class NoteEditorFrame : public QWidget {
    Q_OBJECT

public:
    static constexpr int kTopGap = 20;
    static constexpr int kAreaMargin = 16;
    // How long a selection must stand before the toolbar follows it.
    static constexpr std::chrono::milliseconds kSelectionDelay{50};

    explicit NoteEditorFrame(NoteScreenState& state, QWidget* parent = nullptr);
    ~NoteEditorFrame() override;

    norv::richtext::RichTextEditor* editor() const { return editor_; }
    QWidget* editorArea() const { return area_; }
    NoteHeaderRow* headerRow() const { return header_; }
    SelectionToolbar* toolbar() const { return toolbar_; }
    SlashCommandMenu* slashMenu() const { return slashMenu_; }

    // Observes a key that reaches the editor; Enter on an empty list item ends the list after the editor
    // has handled it.
    void handleEditorKeyEvent(QKeyEvent* event);
    // A pointer release over the editor with a selection shows the toolbar at once.
    void handleMouseUp(QMouseEvent* event);
    // Anchors the toolbar at the caret or the selection's first end (window coordinates).
    void calculateSelectedTextPosition();
    // Hides the toolbar and forgets its pending delay.
    void resetInlineSelectionState();
    // Runs when the header's likes tile is pressed.
    void setLikeHandler(std::function<void()> onLike) { onLike_ = std::move(onLike); }
    QString getCurrentHeaderValue() const;
    QString getSelectedAlignment() const;
    QCoro::Task<void> showTextAndBackgroundColorPicker();

private:
    void refresh(NoteScreenState::Changes what);
    void attachController();
    void onControllerNotified();
    void onSelectionTimer();
    void endEmptyListItem(QPointer<norv::richtext::RichTextController> controller, qsizetype lineStart,
                          QJsonValue list);
    void placeToolbar();

    NoteScreenState& state_;
    std::function<void()> onLike_;
    NoteHeaderRow* header_ = nullptr;
    QWidget* area_ = nullptr;
    norv::richtext::RichTextEditor* editor_ = nullptr;
    SelectionToolbar* toolbar_ = nullptr;
    SlashCommandMenu* slashMenu_ = nullptr;
    QPointer<norv::richtext::RichTextController> attached_;
    norv::richtext::RichTextController::ListenerId listener_ = 0;
    // What the link views last showed of the lists: each item's id and title, own items first. A change
    // of the lists that keeps these (a save writing content) leaves the views alone.
    using LinkTitles = QList<std::pair<std::optional<QString>, QString>>;
    LinkTitles noteLinkTitles_;
    LinkTitles canvasLinkTitles_;
};

}  // namespace app
