#pragma once

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QJsonArray>
#include <QString>
#include <QWidget>
#include <optional>

#include "app/features/notes/models/note_model.h"
#include "platform/state/async_value.h"

class QLabel;
class QStackedLayout;

namespace norv::richtext {
class RichTextController;
class RichTextEditor;
}  // namespace norv::richtext

namespace app {

class UserProfileModel;

// The diff of a request's two fork copies, built on a worker thread: each content copied into a list of
// maps (an element that is not one fails), then compared line by line.
QCoro::Task<QJsonArray> buildMergeDiff(QJsonArray previous, QJsonArray forked);

// One pane of a review screen: a grey strip with an icon and a caption over a read-only view of a content,
// or the loading indicator, or a centred text in its place.
class MergePane : public QWidget {
    Q_OBJECT
public:
    MergePane(const QIcon& icon, const QString& caption, QWidget* parent = nullptr);
    ~MergePane() override;

    void showLoading();
    void showText(const QString& text);
    // Builds a new controller from `content`; a content no document can be built from shows
    // "Error processing content: " and the error.
    void showContent(const QJsonArray& content);

    bool isLoading() const;
    // The centred text shown, or empty.
    QString shownText() const;
    // The view's controller while a content is shown, else null.
    norv::richtext::RichTextController* controller() const;

private:
    QStackedLayout* pages_;
    QWidget* loading_;
    QLabel* text_;
    QWidget* viewPage_;
    norv::richtext::RichTextEditor* view_ = nullptr;
    norv::richtext::RichTextController* controller_ = nullptr;
};

// The diff pane's rule for the two forks as their providers give them: loading while either loads, the
// forked note's failure before the previous one's, else the diff built in the background.
class MergeDiffPane : public MergePane {
    Q_OBJECT
public:
    using MergePane::MergePane;

    void setPrevious(const norv::AsyncValue<NoteModel>& previous);
    void setForked(const norv::AsyncValue<NoteModel>& forked);

    // The running build, for tests.
    std::optional<QCoro::Task<void>>& building() { return building_; }

private:
    void update();
    QCoro::Task<void> build(QJsonArray previous, QJsonArray forked, int generation);

    norv::AsyncValue<NoteModel> previous_;
    norv::AsyncValue<NoteModel> forked_;
    int generation_ = 0;
    std::optional<QCoro::Task<void>> building_;
};

// A profile as the review header shows it: a round avatar 60 across, the user name in semi-bold and the
// e-mail in small type. Plain text.
QWidget* mergeProfileBlock(const UserProfileModel& profile, QWidget* parent = nullptr);

// The glyphs of merges and forks: two branches joining, and one branching off.
namespace merge_icons {
QIcon merge(const QColor& color);
QIcon fork(const QColor& color);
}  // namespace merge_icons

}  // namespace app
