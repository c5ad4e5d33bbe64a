#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/features/notes/views/note_screen/community/note_action_column.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"

class QFrame;
class QVariantAnimation;

namespace app {

class NoteEditorFrame;
class NoteSidebarTree;
class NoteVisibilityPill;

// What the note screen offers around a shared note: the owner's visibility pill in the note header, the
// like on the header's likes tile, and the floating button column at the bottom right (moved left past the
// chat panel while it is shown) with its dialogs and pages.
class NoteCommunityActions : public QObject {
    Q_OBJECT

public:
    static constexpr int kChatPanelClearance = 20;
    static constexpr int kRevealScrollMs = 300;

    NoteCommunityActions(NoteScreenState& state, QWidget* screen, NoteEditorFrame* frame,
                         NoteSidebarTree* tree);
    ~NoteCommunityActions() override;

    NoteActionColumn* column() const { return column_; }
    NoteVisibilityPill* pill() const { return pill_; }
    QWidget* visibilitySection() const { return section_; }
    QFrame* separator() const { return separator_; }
    // What the shown buttons are decided by, as last applied.
    const NoteActionConditions& conditions() const { return conditions_; }
    // The scroll of the sidebar towards a note opened after an approval, while it runs.
    QVariantAnimation* revealAnimation() const { return reveal_; }

    // Opens a note's merge requests (all of them for the history) and gives what the page closed with; by
    // default pushes the list over the note screen.
    std::function<QCoro::Task<QVariant>(QString noteId, bool history)> openRequestList;
    // Asks for a new request's title and description; none when cancelled. By default the dialog.
    std::function<QCoro::Task<std::optional<QMap<QString, QString>>>(QWidget* over)> askMergeRequest;

    // The actions behind the buttons, as their presses run them.
    QCoro::Task<void> startMergeRequest();
    QCoro::Task<void> openRequests();
    void openHistory();
    void showCommentDialog();
    void showDonation();
    void showCommandHelp();

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void refresh();
    void watchOpenRequests(const std::optional<QString>& noteId);
    void place();
    void pressed(const QString& tag);
    void revealNote(const QString& noteId);

    NoteScreenState& state_;
    QPointer<QWidget> screen_;
    NoteEditorFrame* frame_;
    NoteSidebarTree* tree_;
    NoteActionColumn* column_;
    QWidget* section_;
    QFrame* separator_;
    NoteVisibilityPill* pill_;
    NoteActionConditions conditions_;
    // The note whose requests are counted, and the count's subscription.
    std::optional<QString> watchedNoteId_;
    QPointer<QObject> requestsWatch_;
    int openRequestCount_ = 0;
    QVariantAnimation* reveal_ = nullptr;
};

}  // namespace app
