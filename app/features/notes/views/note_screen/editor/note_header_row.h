#pragma once

#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "app/features/notes/models/merge_request_model.h"
#include "app/features/notes/models/note_model.h"

namespace app {

// The creators of the merged requests, each once, in the order of the list.
QStringList mergedContributorIds(const QList<MergeRequestModel>& requests);

// The row above the open note's editor. A shared note shows its publisher, the day of its last update,
// its contributors (merged requests) with their number, and its likes and quotes; a note that is not
// shared keeps their room empty. The visibility controls come last. Scrolls sideways when narrow.
class NoteHeaderRow : public QScrollArea {
    Q_OBJECT

public:
    static constexpr int kBlockHeight = 80;
    static constexpr int kSideMargin = 40;
    static constexpr int kUnsharedSpacer = 630;
    static constexpr int kMaxContributorAvatars = 5;

    explicit NoteHeaderRow(QWidget* parent = nullptr);
    ~NoteHeaderRow() override;

    // Shows `note`; rebuilt only when the note, its shared flag or its likes count changed. `onLike` runs
    // when the likes tile is pressed.
    void setNote(const NoteModel& note, std::function<void()> onLike = {});
    // Where the visibility controls go; it stays the same widget across rebuilds.
    QWidget* visibilitySlot() const { return visibility_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void fitHeight();
    QWidget* buildPublisher(QWidget* parent);
    QWidget* buildLatestUpdate(QWidget* parent);
    QWidget* buildContributors(QWidget* parent);
    QWidget* buildStats(QWidget* parent);

    std::optional<NoteModel> note_;
    std::function<void()> onLike_;
    QPointer<QWidget> content_;
    QWidget* visibility_ = nullptr;
};

}  // namespace app
