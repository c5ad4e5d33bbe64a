/*
 * Shows one merge request as its title, description, previous version and diff, and offers to
 * delete it together with its fork. The constructor builds a title bar with the status and the
 * delete button, and below it a stack that showRequest() switches between loading, error and body.
 * Each new value rebuilds the body and the two watches bound to it. Deletion runs from askDelete()
 * through the dialog's action to deleteRequest(), which awaits the repository, invalidates the
 * affected providers and then closes the dialog.
 */
#include "app/features/notes/merge_request/simple_merge_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/board/view_models/user_list_view_model.h"
#include "app/features/notes/merge_request/merge_page_parts.h"
#include "app/features/notes/merge_request/merge_pane.h"
#include "app/features/notes/merge_request/merge_screen.h"
#include "app/features/notes/merge_request/merge_status_badge.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/view_models/note_view_model.h"
#include "platform/state/errors.h"
#include "platform/state/view_watch.h"

namespace app {

SimpleMergeScreen::SimpleMergeScreen(QString mergeRequestId, QString status, QWidget* parent)
    : QWidget(parent),
      closePage(popMergePage),
      _mergeRequestId(std::move(mergeRequestId)),
      _status(std::move(status)) {
    setObjectName(QStringLiteral("simpleMergeScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#simpleMergeScreen { background: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QHBoxLayout* bar = nullptr;
    // mergeTitleBar() hands back the bar's row through its last argument, so the badge and the
    // delete button can join it. They sit outside the stack and remain when the request fails to
    // load.
    back_ = mergeTitleBar(column, QStringLiteral("머지 요청 상세"), &bar);
    bar->addWidget(new MergeStatusBadge(_status));
    bar->addStretch();
    delete_ = new QPushButton(QStringLiteral("삭제하기"));
    delete_->setObjectName(QStringLiteral("deleteMergeRequest"));
    delete_->setFlat(true);
    bar->addWidget(delete_);
    connect(back_, &QToolButton::clicked, this, [this] { closePage(QVariant()); });
    connect(delete_, &QPushButton::clicked, this, [this] { askDelete(); });

    auto* stack = new QWidget;
    pages_ = new QStackedLayout(stack);
    loading_ = new CustomLoadingIndicator(24);
    pages_->addWidget(loading_);
    error_ = new QLabel;
    error_->setTextFormat(Qt::PlainText);
    error_->setAlignment(Qt::AlignCenter);
    pages_->addWidget(error_);
    column->addWidget(stack, 1);

    norv::watch(this, selectedMergeRequestProvider(_mergeRequestId),
                [this](const norv::AsyncValue<MergeRequestModel>& state) { showRequest(state); });
}

SimpleMergeScreen::~SimpleMergeScreen() = default;

bool SimpleMergeScreen::isLoading() const {
    return pages_->currentWidget() == loading_;
}

QString SimpleMergeScreen::bodyText() const {
    return pages_->currentWidget() == error_ ? error_->text() : QString();
}

DarkDialog* SimpleMergeScreen::confirmation() const {
    return confirmation_;
}

void SimpleMergeScreen::showRequest(const norv::AsyncValue<MergeRequestModel>& state) {
    // A state with an error that is loading again skips this branch and enters the next, so a
    // retry shows the indicator. The message is fixed, whatever the error was.
    if (state.hasError() && !state.isLoading()) {
        error_->setText(QStringLiteral("Merge Request가 존재하지 않습니다."));
        pages_->setCurrentWidget(error_);
        return;
    }
    if (state.isLoading() || !state.hasValue()) {
        pages_->setCurrentWidget(loading_);
        return;
    }
    buildBody(state.value());
}

void SimpleMergeScreen::buildBody(const MergeRequestModel& request) {
    // Deleting the body takes its panes and watches with it; previous_ and diff_ point into it and
    // are set anew by addMergePanes() before the new watches use them.
    if (body_) {
        pages_->removeWidget(body_);
        delete body_;
    }
    body_ = new QWidget;
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    auto* band = new QWidget;
    band->setObjectName(QStringLiteral("mergeHeaderBand"));
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet(QStringLiteral("#mergeHeaderBand { background: #F5F5F5; }"));
    auto* row = new QHBoxLayout(band);
    auto* title = new QLabel(request.title);
    title->setObjectName(QStringLiteral("mergeRequestTitle"));
    title->setTextFormat(Qt::PlainText);
    theme::setTextStyle(title, 22, true, theme::color::text);
    // Bottom alignment sets the 22 and 14 sized texts on one lower edge; the description's stretch
    // of 1 gives it the width the title leaves.
    row->addWidget(title, 0, Qt::AlignBottom);
    auto* description = new QLabel(request.description);
    description->setObjectName(QStringLiteral("mergeRequestDescription"));
    description->setTextFormat(Qt::PlainText);
    theme::setTextStyle(description, 14, false, theme::color::grey800);
    row->addWidget(description, 1, Qt::AlignBottom);
    column->addWidget(band);

    addMergePanes(column, merge_icons::fork(theme::color::grey700), QStringLiteral("포크된 노트"), &previous_,
                  &diff_);
    pages_->addWidget(body_);
    pages_->setCurrentWidget(body_);

    // Each state is reduced to text, indicator or content for the previous pane, but goes whole to
    // the diff pane, which gets the fork from the next watch.
    norv::watch(body_, selectedForkProvider(request.previousVersionNoteId),
                [this](const norv::AsyncValue<NoteModel>& previous) {
                    if (previous.hasError() && !previous.isLoading())
                        previous_->showText(QStringLiteral("노트가 존재하지 않습니다."));
                    else if (previous.isLoading() || !previous.hasValue())
                        previous_->showLoading();
                    else
                        previous_->showContent(previous.value().content);
                    diff_->setPrevious(previous);
                });
    norv::watch(body_, selectedForkProvider(request.forkedNoteId),
                [this](const norv::AsyncValue<NoteModel>& fork) { diff_->setForked(fork); });
}

void SimpleMergeScreen::askDelete() {
    // Allows one dialog at a time: confirmation_ is set below before the dialog appears and
    // cleared when it finishes.
    if (confirmation_) return;
    auto* dialog = new DarkDialog(this, QStringLiteral("머지 요청 삭제"));
    dialog->setObjectName(QStringLiteral("deleteMergeRequestDialog"));
    dialog->addText(QStringLiteral(
        "이 머지 요청과 관련된 포크를 삭제하시겠습니까?\n삭제된 데이터는 복구할 수 없습니다."));
    dialog->addCancelButton();
    // The lambda returns the task of deleteRequest() to the dialog rather than dropping it here.
    QPushButton* remove =
        dialog->addActionButton(QStringLiteral("삭제"), [this, dialog] { return deleteRequest(dialog); });
    remove->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::red)));
    confirmation_ = dialog;
    // QDialog emits finished for accept and reject alike, so either frees confirmation_ for the
    // next click. The comparison leaves a newer dialog's entry alone, and deleteLater() is used
    // because the signal is emitted from within the dialog's own code.
    connect(dialog, &QDialog::finished, this, [this, dialog] {
        if (confirmation_ == dialog) confirmation_ = nullptr;
        dialog->deleteLater();
    });
    dialog->present();
}

QCoro::Task<void> SimpleMergeScreen::deleteRequest(DarkDialog* dialog) {
    const QPointer<SimpleMergeScreen> self(this);
    // The dialog may be gone when the backend answers, so after the await it is reached only
    // through this pointer.
    const QPointer<DarkDialog> shown(dialog);
    try {
        auto deleting = norv::container().read(noteRepository)->deleteMergeRequestAndFork(_mergeRequestId);
        co_await deleting;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (shown)
            new SnackBar(shown->window(),
                         QStringLiteral("삭제 중 오류가 발생했습니다: ") + norv::describeError(failure),
                         theme::color::red);
        // Nothing closes the dialog on this path, so the error appears while the question is still
        // open.
        co_return;
    }
    const norv::AsyncValue<std::optional<AuthUser>> user = norv::container().read(authStateProvider);
    // Two of the providers are keyed by the user's id, so this needs an error-free auth state with
    // a user in it; otherwise nothing is invalidated.
    if (user.hasValue() && !user.hasError() && user.value()) {
        const QString userId = user.value()->id;
        norv::container().invalidate(selectedMergeRequestProvider(_mergeRequestId));
        norv::container().invalidate(userMergeRequestsProvider(userId));
        norv::container().invalidate(userStatsProvider(userId));
    }
    if (!shown) co_return;
    // Read before accept(), whose finished signal runs the handler from askDelete() and schedules
    // the dialog for deletion.
    QPointer<QWidget> window = shown->window();
    shown->accept();
    // The message follows once the dialog has gone.
    if (window)
        QMetaObject::invokeMethod(
            window,
            [window] {
                if (window)
                    new SnackBar(window, QStringLiteral("머지 요청이 성공적으로 삭제되었습니다."),
                                 QColor(0x4C, 0xAF, 0x50));
            },
            Qt::QueuedConnection);
}

}  // namespace app
