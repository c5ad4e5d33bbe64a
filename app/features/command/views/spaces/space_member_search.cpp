/*
 * Runs a debounced user search and keeps two lists, the results and the picked members, that are
 * redrawn together. Typing goes through onTextChanged and a timer to search(), which awaits the
 * repository, filters the answer and starts the avatar fetches. A click on a result or a chip
 * changes the picked members through toggle() or remove(). State changes end in refresh(), which
 * rebuilds the widgets from the members, so the fields are set first and refresh() called after. A
 * generation counter ties each answer to the query that asked for it.
 */
#include "app/features/command/views/spaces/space_member_search.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>
#include <exception>

#include "app/common/console.h"
#include "app/common/remote_picture.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/plain_label.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/features/users/repo/user_repository.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"

namespace app {

namespace {

QLabel* memberFieldLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #E0E0E0; font-weight: bold; margin-top: 8px;"));
    return label;
}

}  // namespace

SpaceMemberSearch::SpaceMemberSearch(Options options, QWidget* parent)
    : QWidget(parent),
      options_(std::move(options)),
      users_(norv::container().read(userRepo)),
      pictureClient_(makePictureClient()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memberFieldLabel(QStringLiteral("멤버 추가")));
    field_ = new QLineEdit;
    field_->setPlaceholderText(options_.placeholder);
    field_->setClearButtonEnabled(true);
    layout->addWidget(field_);
    spinner_ = new CustomLoadingIndicator(24);
    spinner_->hide();
    layout->addWidget(spinner_, 0, Qt::AlignLeft);
    state_ = plainLabel();
    state_->setWordWrap(true);
    state_->setStyleSheet(QStringLiteral("color: #F44336;"));
    layout->addWidget(state_);
    resultList_ = new SourceListView;
    resultList_->setObjectName(QStringLiteral("memberResults"));
    resultList_->setMaximumHeight(200);
    // Results are picked, never removed.
    resultList_->sourceModel()->setRemovable(false);
    layout->addWidget(resultList_);
    chipsLabel_ = memberFieldLabel(QStringLiteral("선택된 멤버"));
    layout->addWidget(chipsLabel_);
    chips_ = new QListWidget;
    chips_->setObjectName(QStringLiteral("memberChips"));
    chips_->setViewMode(QListView::IconMode);
    chips_->setFlow(QListView::LeftToRight);
    chips_->setWrapping(true);
    chips_->setResizeMode(QListView::Adjust);
    chips_->setMaximumHeight(90);
    layout->addWidget(chips_);

    connect(field_, &QLineEdit::textChanged, this, &SpaceMemberSearch::onTextChanged);
    // The row number is used directly as an index into results_, which works because refresh()
    // builds the rows in that order. The chips below rely on selected_ in the same way.
    connect(resultList_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.row() < results_.size()) toggle(results_[index.row()]);
    });
    connect(chips_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = chips_->row(item);
        if (row >= 0 && row < selected_.size()) remove(selected_[row]);
    });
    refresh();
}

SpaceMemberSearch::~SpaceMemberSearch() = default;

void SpaceMemberSearch::onTextChanged(const QString& text) {
    if (text.isEmpty()) {
        // The clear control (or erasing everything) only empties the results; nothing is searched.
        debounce_.cancel();
        // Raising the generation makes an answer still under way stale, so it cannot fill the list
        // again after the field was emptied.
        ++generation_;
        results_.clear();
        searching_ = false;
        error_.clear();
        refresh();
        return;
    }
    // Each change replaces the timer held in debounce_, so a search starts only after 300 ms
    // without typing. The text is compared again on firing, so that only what the field still
    // holds is searched.
    debounce_ = norv::Timer::singleShot(std::chrono::milliseconds(kDebounceMs), [this, text] {
        if (field_->text() == text) search(text);
    });
}

QCoro::Task<void> SpaceMemberSearch::search(QString query) {
    // The widget can be destroyed while the coroutine waits, so self must be tested before any
    // member is read after the await. The query is taken by value because it has to outlive the
    // caller's string.
    QPointer<SpaceMemberSearch> self(this);
    // If "a" takes generation 1 and "ab" then takes 2, the late answer to "a" finds 1 != 2 and is
    // dropped without touching the state or emitting searchFinished.
    const quint64 generation = ++generation_;
    if (query.isEmpty()) {
        results_.clear();
        searching_ = false;
        error_.clear();
        refresh();
        co_return;
    }
    searching_ = true;
    error_.clear();
    refresh();
    // A local share keeps the repository alive through the await even if this widget, and with it
    // users_, is gone.
    const std::shared_ptr<UserRepository> repository = users_;
    std::exception_ptr failure;
    QList<UserProfileModel> found;
    try {
        auto searching = repository->searchUsers(query);
        found = co_await searching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printLine(QStringLiteral("사용자 검색 오류: ") + norv::describeError(failure));
    // A later query has been sent meanwhile: its answer is the one to show.
    if (!self || generation != generation_) co_return;
    searching_ = false;
    if (failure) {
        // The earlier results stay in results_ after a failure; refresh() hides the list for as
        // long as error_ is set.
        error_ = QStringLiteral("사용자 검색 중 오류가 발생했습니다: ") + norv::describeError(failure);
    } else {
        const QString owner = options_.ownerId ? options_.ownerId() : QString();
        found.removeIf([&](const UserProfileModel& user) {
            return user.id == owner || (options_.pickedLeaveResults && selectedIds_.contains(user.id));
        });
        results_ = std::move(found);
        fetchAvatars();
    }
    refresh();
    Q_EMIT searchFinished();
}

void SpaceMemberSearch::fetchAvatars() {
    for (const UserProfileModel& user : results_) {
        const QString url = user.avatarUrl.value_or(QString());
        if (!user.hasAvatar || url.isEmpty() || pictures_.contains(user.id) || fetching_.contains(user.id))
            continue;
        // The id is marked before the fetch starts, so a second search that finds the same user
        // does not ask again. A failed fetch only clears the mark, which lets a later search try
        // once more, while a picture that arrived is kept across searches.
        fetching_.insert(user.id);
        const QString id = user.id;
        // Another user's address: only a web picture, never a file of this machine.
        fetchPicture(
            pictureClient_, this, url,
            [this, id](std::optional<QPixmap> picture) {
                fetching_.remove(id);
                if (!picture) return;
                pictures_.insert(id, *picture);
                refresh();
            },
            PictureOrigin::Outside);
    }
}

void SpaceMemberSearch::toggle(const UserProfileModel& user) {
    // The id is copied first because user may refer to an element of results_, which is changed
    // below.
    const QString id = user.id;
    if (selectedIds_.contains(id)) {
        remove(user);
        if (!options_.pickedLeaveResults) return;
    } else {
        selected_.append(user);
        selectedIds_.insert(id, true);
    }
    if (options_.pickedLeaveResults) {
        results_.removeIf([&](const UserProfileModel& result) { return result.id == id; });
        // Emptying the field keeps the other results: only a new search replaces them.
        const QList<UserProfileModel> kept = results_;
        // Clearing a field that holds text calls onTextChanged at once, which empties results_.
        // That is why the list is copied before and put back after.
        field_->clear();
        results_ = kept;
    }
    refresh();
}

void SpaceMemberSearch::remove(const UserProfileModel& user) {
    // The caller may pass an element of selected_ itself, as the chip click does, so the id is
    // copied before removeIf moves or destroys that element. selected_ keeps the order of picking
    // and selectedIds_ answers lookups; both must change together.
    const QString id = user.id;
    selected_.removeIf([&](const UserProfileModel& member) { return member.id == id; });
    selectedIds_.remove(id);
    refresh();
}

void SpaceMemberSearch::addSelected(const QList<UserProfileModel>& users) {
    for (const UserProfileModel& user : users) {
        if (selectedIds_.contains(user.id)) continue;
        selected_.append(user);
        selectedIds_.insert(user.id, true);
    }
    refresh();
}

void SpaceMemberSearch::clearAll() {
    selected_.clear();
    selectedIds_.clear();
    results_.clear();
    refresh();
}

// Spinner, error text and result list exclude each other: a running search hides the other two,
// and an error hides the list. Rows and chips are built anew each time, so no widget state needs
// to be kept in step by hand.
void SpaceMemberSearch::refresh() {
    spinner_->setVisible(searching_);
    state_->setVisible(!searching_ && !error_.isEmpty());
    state_->setText(error_);
    QList<SourceRow> rows;
    for (const UserProfileModel& user : results_)
        rows.append({SourceRow::Kind::person, user.userName, user.email, true, selectedIds_.contains(user.id),
                     pictures_.value(user.id)});
    resultList_->setRows(rows);
    resultList_->setVisible(!searching_ && error_.isEmpty() && !results_.isEmpty());
    chips_->clear();
    for (const UserProfileModel& member : selected_) chips_->addItem(member.userName + QStringLiteral("  ✕"));
    chipsLabel_->setVisible(!selected_.isEmpty());
    chips_->setVisible(!selected_.isEmpty());
}

}  // namespace app
