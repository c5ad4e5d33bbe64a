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

class MergeDiffPane;
class MergePane;

// The owner's review of one merge request: who published the note and who asks, the request's title and
// status, the previous version beside the line diff, and, outside the history, "거절" and "승인". An
// approval closes the page with {"approved": true, "noteId": the original note's id}; a failed one shows
// its error and the page stays.
class MergeScreen : public QWidget {
    Q_OBJECT
public:
    MergeScreen(QString mergeRequestId, bool isHistory, QString status, QWidget* parent = nullptr);
    ~MergeScreen() override;

    // Closes the page with a result; by default pops it off the router's stack.
    std::function<void(const QVariant& result)> closePage;

    QToolButton* backButton() const { return back_; }
    QPushButton* approveButton() const { return approve_; }
    QPushButton* rejectButton() const { return reject_; }
    bool hasFooter() const;
    bool isLoading() const;
    // The centred text in place of the body, or empty.
    QString bodyText() const;
    MergePane* previousPane() const;
    MergeDiffPane* diffPane() const;
    // The running approval, for tests.
    std::optional<QCoro::Task<void>>& approving() { return approving_; }

private:
    void showRequest(const norv::AsyncValue<MergeRequestModel>& state);
    void buildBody(const MergeRequestModel& request);
    QCoro::Task<void> approve();
    void reject();

    QString _mergeRequestId;
    bool _isHistory;
    QString _status;
    std::optional<MergeRequestModel> request_;
    std::optional<QCoro::Task<void>> approving_;

    QToolButton* back_;
    QStackedLayout* pages_;
    QWidget* loading_;
    QLabel* error_;
    QWidget* body_ = nullptr;
    QObject* bodyWatches_ = nullptr;
    MergePane* previous_ = nullptr;
    MergeDiffPane* diff_ = nullptr;
    QWidget* footer_ = nullptr;
    QPushButton* approve_ = nullptr;
    QPushButton* reject_ = nullptr;
};

// The pop of the router's top page with `result`, as the review pages close by default.
void popMergePage(const QVariant& result);

}  // namespace app
