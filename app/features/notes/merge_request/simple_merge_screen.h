#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

#include "app/features/notes/models/merge_request_model.h"
#include "platform/state/async_value.h"

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace app {

class DarkDialog;
class MergeDiffPane;
class MergePane;

// The author's view of one of their merge requests: its title and description, the previous version beside
// the line diff, and "삭제하기", which deletes the request with both fork copies after a confirmation.
class SimpleMergeScreen : public QWidget {
    Q_OBJECT
public:
    SimpleMergeScreen(QString mergeRequestId, QString status, QWidget* parent = nullptr);
    ~SimpleMergeScreen() override;

    // Closes the page; by default pops it off the router's stack.
    std::function<void(const QVariant& result)> closePage;

    QToolButton* backButton() const { return back_; }
    QPushButton* deleteButton() const { return delete_; }
    bool isLoading() const;
    QString bodyText() const;
    MergePane* previousPane() const { return previous_; }
    MergeDiffPane* diffPane() const { return diff_; }
    // The open confirmation, or null.
    DarkDialog* confirmation() const;

private:
    void showRequest(const norv::AsyncValue<MergeRequestModel>& state);
    void buildBody(const MergeRequestModel& request);
    void askDelete();
    QCoro::Task<void> deleteRequest(DarkDialog* dialog);

    QString _mergeRequestId;
    QString _status;
    QToolButton* back_;
    QPushButton* delete_;
    QStackedLayout* pages_;
    QWidget* loading_;
    QLabel* error_;
    QWidget* body_ = nullptr;
    MergePane* previous_ = nullptr;
    MergeDiffPane* diff_ = nullptr;
    DarkDialog* confirmation_ = nullptr;
};

}  // namespace app
