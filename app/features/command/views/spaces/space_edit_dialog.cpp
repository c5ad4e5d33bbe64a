/*
 * Edits an existing space, with its details and members on one tab and its sources on the other.
 * Details, members and newly added sources are gathered first and go out together in
 * _onSaveChanges() through the shared SpaceEditWork, while deleting a stored source takes effect
 * right after its question is answered. The constructor starts two loaders and watches the space's
 * file list; the refresh methods redraw from work_, stored_ and the busy flags. Coroutines that
 * use the dialog again after a wait first check a QPointer to it.
 */
#include "app/features/command/views/spaces/space_edit_dialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>
#include <tuple>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/repo/spaces_repository.h"
#include "app/features/command/services/space_notes_access.h"
#include "app/features/command/view_models/spaces_view_model.h"
#include "app/features/command/views/spaces/source_list.h"
#include "app/features/command/views/spaces/space_member_search.h"
#include "platform/async/await.h"
#include "platform/async/background.h"
#include "platform/backend/backend_client.h"
#include "platform/state/errors.h"
#include "platform/state/state.h"
#include "platform/state/view_watch.h"
#include "platform/system/file_selector.h"

namespace app {

namespace {

const QColor kEditSuccessBar{0x4C, 0xAF, 0x50};
// The selectors with a # go by object names, most of them set in the constructor. A name changed
// in one place only silently loses its styling.
const QString kEditDialogStyle = QStringLiteral(
    "QDialog#spaceEditDialog { background: #1E1E1E; }"
    "QLabel { color: white; }"
    "QLineEdit, QPlainTextEdit, QComboBox { background: #2A2A2A; color: white; border: 1px solid #424242;"
    " border-radius: 6px; padding: 6px; }"
    "QTabWidget::pane { border: none; }"
    "QTabBar::tab { background: transparent; color: #9E9E9E; padding: 8px 20px; }"
    "QTabBar::tab:selected { color: white; border-bottom: 2px solid #2196F3; }"
    "QPushButton#contentCard { background: #2A2A2A; border: 1px solid #424242; border-radius: 12px;"
    " color: white; padding: 8px; }"
    "QPushButton#saveButton { background: #2196F3; color: white; border-radius: 8px; padding: 8px 20px; }"
    "QPushButton#saveButton:disabled { background: #424242; }"
    "QPushButton#cancelButton { color: #BDBDBD; background: transparent; padding: 8px 16px; }"
    "QListWidget#memberChips { background: transparent; border: none; color: white; }"
    "QProgressBar { background: #424242; border: none; height: 4px; border-radius: 2px; }"
    "QProgressBar::chunk { background: #2196F3; }");

struct EditVisibilityChoice {
    const char* value;
    const char* label;
};
// The values are the strings a space stores in its visibility, and the box is searched by them;
// the labels are for display only. The text is UTF-8, so labels need fromUtf8.
constexpr EditVisibilityChoice kEditVisibilities[] = {
    {"private", "비공개"}, {"public", "공개"}, {"members_only", "멤버만"}};

QLabel* editHeading(const QString& text, int pixels = 16) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setBold(true);
    label->setFont(font);
    return label;
}

QLabel* editFieldLabel(const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color: #E0E0E0; font-weight: bold; margin-top: 8px;"));
    return label;
}

// Makes the area's own background transparent so the dialog's colour shows through, and lets the
// body grow to the full width. The scroll area owns the body from here on.
QScrollArea* editScrolling(QWidget* body) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setWidget(body);
    return scroll;
}

// The first 16 characters of the time's text form: date, hours and minutes, local time.
QString editCreationText(const QDateTime& time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A list of stored or queued sources in the scrolling tab: as high as its rows, up to `maxRows`, beyond
// which it scrolls itself.
SourceListView* editSourceList(const QString& name, int maxRows = 8) {
    auto* list = new SourceListView;
    list->setObjectName(name);
    list->setMaximumHeight(SourceRowDelegate::kRowHeight * maxRows + 4);
    return list;
}

// Gives the list exactly the height of its rows, plus 4 pixels, so the tab around it does the
// scrolling. 3 rows give three row heights plus 4; 20 rows stop at eight and the list scrolls
// itself. A fixed height also replaces the maximum set by editSourceList().
void editFitRows(SourceListView* list, int rows, int maxRows = 8) {
    list->setFixedHeight(SourceRowDelegate::kRowHeight * std::min(rows, maxRows) + 4);
}

// Gives an empty string without a session, which _loadAvailableNotes() takes as a reason not to
// read.
QString editSignedInUserId() {
    const auto session = norv::backend::BackendClient::instance().auth().currentSession();
    return session ? session->userId() : QString();
}

}  // namespace

const QStringList& SpaceEditDialog::categories() {
    static const QStringList kCategories = {QStringLiteral("기타"), QStringLiteral("재무"),
                                            QStringLiteral("법률"), QStringLiteral("금융"),
                                            QStringLiteral("행정")};
    return kCategories;
}

// Returns the text between the first and second underscore: "a_b_c" gives "b". Without an
// underscore there is no second part and the result is empty. The note picker uses it to tell
// which notes the space already holds.
QString SpaceEditDialog::noteIdOfFileId(const QString& fileId) {
    const QStringList parts = fileId.split(u'_');
    return parts.size() >= 2 ? parts[1] : QString();
}

// work_ is built from the member space_ because the parameter has been moved from by then. It is
// held by a shared_ptr so that a running save can keep it alive after the dialog is gone.
SpaceEditDialog::SpaceEditDialog(SpaceModel space, std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent,
                                 SpaceEditWork::Services services)
    : QDialog(parent),
      space_(std::move(space)),
      notes_(std::move(notes)),
      work_(std::make_shared<SpaceEditWork>(space_, std::move(services))),
      urlField_(new QLineEdit(this)) {
    setObjectName(QStringLiteral("spaceEditDialog"));
    setModal(true);
    setStyleSheet(kEditDialogStyle + theme::darkDropdownListStyleSheet(QColor(0x2A, 0x2A, 0x2A)));
    // The address field is made once and stays hidden here; _showAddYouTubeDialog() borrows it for
    // each opening.
    urlField_->setPlaceholderText(QStringLiteral("https://www.youtube.com/watch?v=..."));
    urlField_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* header = new QHBoxLayout;
    header->addWidget(editHeading(QStringLiteral("공간 편집"), 20));
    header->addStretch();
    closeButton_ = new QToolButton;
    closeButton_->setText(QStringLiteral("✕"));
    closeButton_->setAutoRaise(true);
    header->addWidget(closeButton_);
    layout->addLayout(header);

    processingPanel_ = new QWidget;
    auto* processing = new QVBoxLayout(processingPanel_);
    processing->setContentsMargins(0, 4, 0, 4);
    processingStatus_ = plainLabel();
    processingStatus_->setObjectName(QStringLiteral("processingStatus"));
    processingStatus_->setStyleSheet(QStringLiteral("color: #E0E0E0; font-size: 13px;"));
    processingBar_ = new QProgressBar;
    // A range from 0 to 0 makes Qt show a moving bar without a percentage, since only the status
    // text tells how far the work is.
    processingBar_->setRange(0, 0);
    processingBar_->setTextVisible(false);
    processing->addWidget(processingStatus_);
    processing->addWidget(processingBar_);
    processingPanel_->hide();
    layout->addWidget(processingPanel_);

    tabs_ = new QTabWidget;
    layout->addWidget(tabs_, 1);

    // --- "공간 정보" ---
    auto* info = new QWidget;
    auto* infoLayout = new QVBoxLayout(info);
    infoLayout->addWidget(editHeading(QStringLiteral("기본 정보")));
    infoLayout->addWidget(editFieldLabel(QStringLiteral("제목")));
    title_ = new QLineEdit(space_.title);
    infoLayout->addWidget(title_);
    infoLayout->addWidget(editFieldLabel(QStringLiteral("설명")));
    description_ = new QPlainTextEdit(space_.description);
    // Lets the field grow from one to five text lines, with 16 pixels for the frame and padding.
    // With a line spacing of 20 that is 36 to 116 pixels.
    const int line = description_->fontMetrics().lineSpacing();
    description_->setMinimumHeight(line + 16);
    description_->setMaximumHeight(line * 5 + 16);
    infoLayout->addWidget(description_);
    infoLayout->addWidget(editFieldLabel(QStringLiteral("카테고리")));
    categoryBox_ = new QComboBox;
    categoryBox_->addItems(categories());
    // A category outside the five shows no choice, and a save keeps it as it is.
    categoryBox_->setCurrentIndex(int(categories().indexOf(space_.category)));
    infoLayout->addWidget(categoryBox_);
    infoLayout->addWidget(editHeading(QStringLiteral("멤버 관리")));
    infoLayout->addWidget(editFieldLabel(QStringLiteral("공개 설정")));
    visibilityBox_ = new QComboBox;
    for (const EditVisibilityChoice& choice : kEditVisibilities)
        visibilityBox_->addItem(QString::fromUtf8(choice.label), QString::fromLatin1(choice.value));
    visibilityBox_->setCurrentIndex(visibilityBox_->findData(space_.visibility));
    infoLayout->addWidget(visibilityBox_);

    // The function captures a copy of the owner's id, so it doesn't depend on the dialog's own
    // fields. The creation form passes the signed-in user at this place instead.
    memberSection_ = new SpaceMemberSearch({QStringLiteral("🔍  사용자 이름 또는 이메일로 검색"),
                                            [owner = space_.ownerId] { return owner; }, true});
    infoLayout->addWidget(memberSection_);
    infoLayout->addStretch();
    tabs_->addTab(editScrolling(info), QStringLiteral("공간 정보"));

    // --- "콘텐츠 관리" ---
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(editHeading(QStringLiteral("콘텐츠 추가")));
    auto* cardRow = new QHBoxLayout;
    // The order matters: cards_ is filled in this order, and the clicks are connected further down
    // by place, 0 for files, 1 for YouTube and 2 for notes.
    const QList<std::tuple<QString, QString, QString>> cardTexts = {
        {QStringLiteral("⇪"), QStringLiteral("파일"), QStringLiteral("PDF, DOCX, HWP 등")},
        {QStringLiteral("▶"), QStringLiteral("YouTube"), QStringLiteral("동영상 자막 추출")},
        {QStringLiteral("✎"), QStringLiteral("노트"), QStringLiteral("내가 작성한 노트")}};
    for (const auto& [glyph, title, subtitle] : cardTexts) {
        auto* card = new QPushButton(glyph + u'\n' + title + u'\n' + subtitle);
        card->setObjectName(QStringLiteral("contentCard"));
        card->setFixedHeight(100);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        cardRow->addWidget(card, 1);
        cards_.append(card);
    }
    contentLayout->addLayout(cardRow);
    storedState_ = plainLabel();
    storedState_->setWordWrap(true);
    contentLayout->addWidget(storedState_);
    // The same index runs through the names, storedHeadings_, storedLists_, sections_ and
    // refreshStored(): 0 is files, 1 is videos, 2 is notes. A new kind of source has to be added
    // to all of them.
    const QStringList sectionNames = {QStringLiteral("업로드된 파일"), QStringLiteral("YouTube 영상"),
                                      QStringLiteral("추가된 노트")};
    const QStringList listNames = {QStringLiteral("storedFiles"), QStringLiteral("storedVideos"),
                                   QStringLiteral("storedNotes")};
    for (int i = 0; i < 3; ++i) {
        QLabel* title = editHeading(sectionNames[i], 14);
        SourceListView* list = editSourceList(listNames[i]);
        contentLayout->addWidget(title);
        contentLayout->addWidget(list);
        storedHeadings_.append(title);
        storedLists_.append(list);
        sections_.emplaceBack();
        // The row is looked up in sections_ at the moment of the click, which works because
        // refreshStored() fills the list from that section in the same order. A row outside the
        // section is ignored. Videos go to their own method, and notes share one with files but
        // are flagged.
        connect(list->rowDelegate(), &SourceRowDelegate::removeRequested, this, [this, i](int row) {
            if (row < 0 || row >= sections_[i].size()) return;
            const SpaceFileInfo entry = sections_[i][row];
            if (i == 1)
                _deleteYouTubeFile(entry.fileId, entry.title.value_or(entry.fileName));
            else
                _deleteFile(entry.fileName, entry.fileId, i == 2);
        });
    }
    pendingHeading_ = editHeading(QStringLiteral("추가 대기중인 항목"), 14);
    pendingHeading_->setStyleSheet(QStringLiteral("color: #FF9800;"));
    pendingList_ = editSourceList(QStringLiteral("pendingItems"));
    contentLayout->addWidget(pendingHeading_);
    contentLayout->addWidget(pendingList_);
    contentLayout->addStretch();
    tabs_->addTab(editScrolling(content), QStringLiteral("콘텐츠 관리"));

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    cancel_ = new QPushButton(QStringLiteral("취소"));
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    save_ = new QPushButton(QStringLiteral("저장"));
    save_->setObjectName(QStringLiteral("saveButton"));
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    layout->addLayout(footer);

    connect(closeButton_, &QToolButton::clicked, this, &QDialog::reject);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // The tasks started from these clicks are not kept; each runs on by itself and reports through
    // bars and signals.
    connect(save_, &QPushButton::clicked, this, [this] { _onSaveChanges(); });
    connect(visibilityBox_, &QComboBox::currentIndexChanged, this, [this] { refreshMembers(); });
    connect(memberSection_, &SpaceMemberSearch::searchFinished, this, &SpaceEditDialog::searchFinished);
    connect(cards_[0], &QPushButton::clicked, this, [this] { _addFiles(); });
    connect(cards_[1], &QPushButton::clicked, this, [this] { _showAddYouTubeDialog(); });
    connect(cards_[2], &QPushButton::clicked, this, [this] { _showAddNoteDialog(); });
    // One list shows three queues, so the row has to be turned back into a place in one of them,
    // in the order used by refreshPending(): files, addresses, notes. With 2 files and 3
    // addresses, row 4 is address 2 and row 5 is note 0. Changing the order in one place means
    // changing it in the other.
    connect(pendingList_->rowDelegate(), &SourceRowDelegate::removeRequested, this, [this](int row) {
        const int files = int(work_->pendingFiles.size());
        const int urls = int(work_->pendingYouTubeUrls.size());
        if (row < files) {
            _removePendingFile(work_->pendingFiles[row].file.name);
            return;
        }
        if (row < files + urls)
            work_->pendingYouTubeUrls.removeAt(row - files);
        else if (row - files - urls < work_->pendingNotes.size())
            work_->pendingNotes.removeAt(row - files - urls);
        refreshPending();
    });
    // The work reports its progress through this one signal, so the panel and the buttons are both
    // brought up to date whenever it comes.
    connect(work_.get(), &SpaceEditWork::changed, this, [this] {
        refreshProcessing();
        refreshButtons();
    });
    // However the dialog closes, what a save stored but could not embed does not stay "pending".
    connect(this, &QDialog::finished, this, [work = work_] { work->abandon(); });

    // Set up after the tabs are built, because refreshStored() writes to their lists and labels.
    // Invalidating this provider after a save or a deletion is what brings the new list here.
    norv::watch(this, spaceFileInfosProvider(space_.id),
                [this](const norv::AsyncValue<QList<SpaceFileInfo>>& files) {
                    stored_ = files;
                    refreshStored();
                });

    if (parent) {
        const QSize window = parent->window()->size();
        // Takes 65% of the width and 90% of the height of the parent's window, but at least 400
        // high: a window 400 high would give 360 and gets 400.
        resize(int(window.width() * 0.65), std::max(400, int(window.height() * 0.9)));
    } else {
        resize(900, 700);
    }
    refreshMembers();
    refreshPending();
    refreshProcessing();
    // The notes loader has to start first. It sets loadingNotes_ before its first wait, while the
    // member loader can finish at once when the space lists no members. The other way round,
    // loaded() would then be sent before the notes had even been asked for.
    _loadAvailableNotes();
    _loadExistingMembers();
}

SpaceEditDialog::~SpaceEditDialog() = default;

QCoro::Task<bool> SpaceEditDialog::edit(SpaceModel space, std::shared_ptr<SpaceNotesAccess> notes,
                                        QWidget* parent) {
    // The space and the notes are taken by value, as the caller's own may be gone while this
    // waits. The dialog deletes itself on closing, so after the wait nothing reads it.
    QPointer<SpaceEditDialog> dialog = new SpaceEditDialog(std::move(space), std::move(notes), parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    const std::optional<int> result = co_await answering;
    // An empty answer never equals Accepted, so a dialog that ended without one counts as not
    // saved.
    co_return result == QDialog::Accepted;
}

// Covers what the dialog itself waits for, and a running save. Processing of sources is not part
// of it; refreshButtons() and _onSaveChanges() check that separately.
bool SpaceEditDialog::isBusy() const {
    return loadingMembers_ || deleting_ || work_->isSaving();
}

// The box is the only place that holds the current choice; space_ keeps the value from the
// opening.
QString SpaceEditDialog::visibility() const {
    return visibilityBox_->currentData().toString();
}

// Index -1 means the stored category is not in the list and none was picked, so the stored one is
// handed back unchanged.
QString SpaceEditDialog::category() const {
    return categoryBox_->currentIndex() < 0 ? space_.category : categoryBox_->currentText();
}

// --- Members ---

QCoro::Task<void> SpaceEditDialog::_loadExistingMembers() {
    // Reads the profiles of the members the space lists and marks them as selected.
    // loadingMembers_ keeps the save button blocked until this ends, because a save before that
    // would send a selection without the existing members.
    QPointer<SpaceEditDialog> self(this);
    loadingMembers_ = true;
    refreshButtons();
    // Copied to local variables because they are needed around the wait, when the dialog may no
    // longer exist.
    const QStringList memberIds = space_.members;
    const QString spaceId = space_.id;
    std::exception_ptr failure;
    QList<UserProfileModel> found;
    // Stays true for a space that lists no members: there is nothing to read, so the empty
    // selection is the real state.
    bool read = true;
    if (!memberIds.isEmpty()) {
        try {
            auto reading = norv::container().notifier(spacesProvider).getSpaceMembers(spaceId);
            const QList<QJsonObject> rows = co_await reading;
            for (const QJsonObject& row : rows) {
                const QString id = row.value(QStringLiteral("user_id")).toString();
                // Rows for users the space doesn't list are skipped, so the selection starts with
                // listed members only.
                if (!memberIds.contains(id)) continue;
                UserProfileModel profile =
                    UserProfileModel::fromJson(row.value(QStringLiteral("users")).toObject());
                // The id comes from the row itself and replaces whatever the nested profile
                // carried, so it is certain to be one of memberIds.
                profile.id = id;
                found.append(profile);
            }
            // The read gives nothing when it fails: members the space lists were then not read.
            read = !found.isEmpty();
            if (!read) printLine(QStringLiteral("기존 멤버 로드 오류: 멤버를 읽지 못했습니다"));
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (failure) printLine(QStringLiteral("기존 멤버 로드 오류: ") + norv::describeError(failure));
    if (!self) co_return;
    // Separates "has no members" from "could not read them". A space that lists 3 members but gets
    // 0 rows ends with false here, and the save passes that on in its details next to the then
    // empty list.
    membersKnown_ = read && !failure;
    memberSection_->addSelected(found);
    loadingMembers_ = false;
    refreshMembers();
    refreshButtons();
    // Whichever loader ends last sends loaded(); the first one sees the other's flag still set and
    // stays quiet.
    if (!loadingNotes_) Q_EMIT loaded();
}

QCoro::Task<void> SpaceEditDialog::_loadAvailableNotes() {
    QPointer<SpaceEditDialog> self(this);
    const QString userId = editSignedInUserId();
    // Leaves before loadingNotes_ is set, so without a user or a notes source loaded() depends on
    // the members alone.
    if (userId.isEmpty() || !notes_) co_return;
    loadingNotes_ = true;
    std::exception_ptr failure;
    QList<OwnNote> notes;
    try {
        auto reading = notes_->fetchAccessibleNotes(userId);
        notes = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printLine(QStringLiteral("노트 목록 로드 오류: ") + norv::describeError(failure));
    // The creation times the note picker shows, written once here and away from the window's thread:
    // turning ten thousand times into local text would hold up the picker's opening.
    QStringList created;
    if (!failure) {
        // The lambda holds its own copy of the list, which Qt shares cheaply, so the other thread
        // never touches the dialog or its fields.
        auto formatting = norv::runInBackground([notes] {
            QStringList texts;
            texts.reserve(notes.size());
            for (const OwnNote& note : notes) texts.append(editCreationText(note.createdAt));
            return texts;
        });
        created = co_await formatting;
    }
    if (!self) co_return;
    // Both lists are replaced together because the picker pairs them by index: time i belongs to
    // note i. After a failure both stay as they were.
    if (!failure) {
        availableNotes_ = std::move(notes);
        availableNoteTimes_ = std::move(created);
    }
    loadingNotes_ = false;
    if (!loadingMembers_) Q_EMIT loaded();
}

QCoro::Task<void> SpaceEditDialog::_searchUsers(QString query) {
    return memberSection_->search(std::move(query));
}

void SpaceEditDialog::_toggleUserSelection(const UserProfileModel& user) {
    memberSection_->toggle(user);
}

void SpaceEditDialog::_removeMember(const UserProfileModel& user) {
    memberSection_->remove(user);
}

void SpaceEditDialog::refreshMembers() {
    memberSection_->setVisible(visibility() == QLatin1String("members_only"));
}

// Blocks saving and cancelling while something runs. closeButton_ is left alone and can still
// close the dialog, which is why the waiting methods check for a closed dialog before showing
// anything.
void SpaceEditDialog::refreshButtons() {
    const bool blocked = isBusy() || work_->isProcessing();
    cancel_->setEnabled(!blocked);
    save_->setEnabled(!blocked);
    setButtonBusy(save_, blocked, QStringLiteral("저장"));
}

void SpaceEditDialog::refreshProcessing() {
    processingPanel_->setVisible(work_->isProcessing());
    processingStatus_->setText(work_->status());
}

// --- Save ---

QCoro::Task<void> SpaceEditDialog::_onSaveChanges() {
    // Guards calls that don't come from the blocked button. It also refuses while the members are
    // loading, not just during another save or a deletion.
    if (isBusy() || work_->isProcessing()) co_return;
    QPointer<SpaceEditDialog> self(this);
    // This local pointer keeps the work alive until the save has ended, even if the dialog is
    // destroyed meanwhile.
    const std::shared_ptr<SpaceEditWork> work = work_;
    SpaceEditWork::Details details;
    details.title = title_->text();
    details.description = description_->toPlainText();
    details.visibility = visibility();
    details.category = category();
    for (const UserProfileModel& member : selectedMembers()) details.memberIds.append(member.id);
    details.membersKnown = membersKnown_;
    // A copy from before the save, used below to turn ids into names. The selection in the form
    // may have changed by the time the save ends.
    const QList<UserProfileModel> members = selectedMembers();
    // The save is started first and awaited later, so the two refreshes in between can show the
    // form as the save has left it so far: buttons blocked and the pending list up to date.
    auto saving = work->save(details);
    refreshButtons();
    refreshPending();
    std::exception_ptr failure;
    SpaceEditWork::Outcome outcome;
    try {
        outcome = co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    // Closed meanwhile: the save has finished, and nothing is shown, invalidated or handed back.
    if (!self || !isVisible()) {
        // A dialog that is closed but not yet deleted still sends the signal, so a listener
        // waiting for the end of the action isn't left hanging.
        if (self) Q_EMIT actionEnded();
        co_return;
    }
    refreshButtons();
    refreshProcessing();
    refreshPending();
    if (failure) {
        const QString error = norv::describeError(failure);
        // Throwing the stored exception again is how its type is found out. A membership failure
        // gets a bar of its own, other types fall through the empty handler, and both kinds reach
        // the general message after it.
        try {
            std::rethrow_exception(failure);
        } catch (const MembershipUpdateError&) {
            showSnackBar(this, QStringLiteral("멤버십 업데이트 실패: ") + error, true);
        } catch (...) {
        }
        showSnackBar(this, QStringLiteral("업데이트 실패: ") + error, true);
        Q_EMIT actionEnded();
        // After a failure the dialog stays open with its fields as they are, and saved_ is not
        // set, so the user can press save again.
        co_return;
    }
    // These three hold what other views show of this space: the list of spaces, its sources and
    // its details. Without this they would go on showing the state before the save.
    norv::container().invalidate(spacesStreamProvider);
    norv::container().invalidate(spaceFileInfosProvider(space_.id));
    norv::container().invalidate(spaceDetailStreamProvider(space_.id));
    printLine(QStringLiteral("🔄 Provider invalidate 완료"));
    // The bar goes on the parent because this dialog is about to close and would take the bar with
    // it. The dialog itself serves only when there is no parent.
    QWidget* below = parentWidget() ? parentWidget() : this;
    if (outcome.complete()) {
        showSnackBar(below, QStringLiteral("공간이 성공적으로 업데이트되었습니다."), kEditSuccessBar);
    } else {
        // A partly finished save still counts as saved and closes the dialog. The bar names what
        // was left out, addresses without a transcript first and then members, and stays for 8
        // seconds so it can be read.
        QStringList parts;
        if (!outcome.urlsWithoutTranscript.isEmpty())
            parts.append(QStringLiteral("자막을 가져오지 못한 YouTube: ") +
                         outcome.urlsWithoutTranscript.join(QStringLiteral(", ")));
        if (!outcome.membersNotChanged.isEmpty()) {
            QStringList names;
            for (const QString& id : outcome.membersNotChanged) {
                // The id is shown for a member who is not among the profiles, for example one who
                // was taken out of the selection before the save.
                QString name = id;
                for (const UserProfileModel& member : members)
                    if (member.id == id) name = member.userName;
                names.append(name);
            }
            parts.append(QStringLiteral("변경하지 못한 멤버: ") + names.join(QStringLiteral(", ")));
        }
        showSnackBar(below,
                     QStringLiteral("공간이 업데이트되었지만 일부가 반영되지 않았습니다. ") +
                         parts.join(QStringLiteral(" / ")),
                     theme::color::snackBarWarning, std::chrono::seconds(8));
    }
    // Set before accept(), so that a handler of the finished signal already reads the right value.
    saved_ = true;
    accept();
    Q_EMIT actionEnded();
}

// --- Sources ---

void SpaceEditDialog::refreshStored() {
    // The state label shows in two cases: a first load without any value yet, and an error with no
    // reload running. A reload that still has an older value is neither, so the old list stays in
    // view without flicker.
    const bool loading = stored_.isLoading() && !stored_.hasValue();
    const bool failed = stored_.hasError() && !stored_.isLoading();
    storedState_->setVisible(loading || failed);
    storedState_->setText(failed ? QStringLiteral("파일 목록을 불러오는데 실패했습니다: ") +
                                       stored_.errorMessage()
                                 : QStringLiteral("불러오는 중..."));
    storedState_->setStyleSheet(failed ? QStringLiteral("color: #F44336;")
                                       : QStringLiteral("color: #BDBDBD;"));
    // The sections are emptied in each case and filled only from a usable value, so after a
    // failure the three lists disappear and the error text stands alone.
    for (QList<SpaceFileInfo>& section : sections_) section.clear();
    if (stored_.hasValue() && !failed) {
        for (const SpaceFileInfo& file : stored_.value()) {
            // The address is tested first, so an entry with one goes to the videos whatever its
            // extension is. Only then does "note" decide, and everything left is a file.
            if (file.hasUrl())
                sections_[1].append(file);
            else if (file.fileExt == QLatin1String("note"))
                sections_[2].append(file);
            else
                sections_[0].append(file);
        }
    }
    for (int i = 0; i < 3; ++i) {
        QList<SourceRow> rows;
        rows.reserve(sections_[i].size());
        for (const SpaceFileInfo& file : sections_[i]) {
            const QString second = file.markedIfFailed(i == 1 ? file.author.value_or(QString()) : QString());
            if (i == 1) {
                // A title that is present but empty counts as missing, and the file name is shown
                // in its place.
                const bool titled = file.title && !file.title->isEmpty();
                rows.append({SourceRow::Kind::video, titled ? *file.title : file.fileName, second});
            } else {
                rows.append({i == 2 ? SourceRow::Kind::note : SourceRow::Kind::file, file.fileName, second});
            }
        }
        // The count has to be taken before the rows are moved into the list. An empty section
        // hides both its heading and its list.
        const int count = int(rows.size());
        storedLists_[i]->setRows(std::move(rows));
        editFitRows(storedLists_[i], count);
        storedHeadings_[i]->setVisible(count > 0);
        storedLists_[i]->setVisible(count > 0);
    }
}

// Draws the three queues of work_ as one list. Code that changes a queue has to call this, as the
// queues are plain lists and don't announce changes themselves.
void SpaceEditDialog::refreshPending() {
    QList<SourceRow> rows;
    // The size is shown in units of 1024 bytes with two decimals, so 1536 bytes read "1.50 KB".
    for (const PendingSpaceFile& file : work_->pendingFiles)
        rows.append({SourceRow::Kind::file, file.file.name,
                     QStringLiteral("%1 KB").arg(double(file.size) / 1024, 0, 'f', 2)});
    for (const QString& url : work_->pendingYouTubeUrls)
        rows.append({SourceRow::Kind::video, url, QString()});
    for (const OwnNote& note : work_->pendingNotes)
        rows.append({SourceRow::Kind::note, note.title, QString()});
    const int count = int(rows.size());
    pendingList_->setRows(std::move(rows));
    editFitRows(pendingList_, count);
    pendingHeading_->setVisible(count > 0);
    pendingList_->setVisible(count > 0);
}

QCoro::Task<void> SpaceEditDialog::_addFiles() {
    QPointer<SpaceEditDialog> self(this);
    const norv::FileTypeGroup documents{
        QStringLiteral("문서"), {"pdf", "doc", "docx", "hwp", "hwpx", "txt"}, {}};
    std::optional<QStringList> paths;
    std::exception_ptr failure;
    try {
        auto picking = norv::FileSelector().openFiles({documents});
        paths = co_await picking;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printLine(QStringLiteral("파일 선택 오류: ") + norv::describeError(failure));
    // Without paths, be it a cancelled choice or a failed one, there is nothing to add. An error
    // has been logged above and shows no bar.
    if (!self || !paths) co_return;
    auto adding = addPickedFiles(*paths);
    co_await adding;
}

// Queues the picked files after checking their names against the space. The names are read fresh
// from the table and not taken from stored_, which may still be loading or out of date.
QCoro::Task<void> SpaceEditDialog::addPickedFiles(QStringList paths) {
    QPointer<SpaceEditDialog> self(this);
    const std::shared_ptr<SpaceEditWork> work = work_;
    QSet<QString> storedNames;
    std::exception_ptr failure;
    try {
        auto reading = norv::backend::BackendClient::instance()
                           .from(QStringLiteral("space_files"))
                           .select(QStringLiteral("file_name"))
                           .eq(QStringLiteral("space_id"), space_.id)
                           .execute();
        const QJsonValue rows = co_await reading;
        for (const QJsonValue& row : rows.toArray())
            storedNames.insert(row.toObject().value(QStringLiteral("file_name")).toString());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        printLine(QStringLiteral("파일 목록 확인 오류: ") + norv::describeError(failure));
        // Without the stored names a duplicate can't be recognised, so none of the files is added.
        co_return;
    }
    if (!self) co_return;
    for (const QString& path : paths) {
        const QFileInfo file(path);
        const QString name = file.fileName();
        // Files are told apart by name alone, not by folder. The pending queue is asked anew for
        // each path, so picking a/x.pdf and b/x.pdf together adds the first and refuses the
        // second. A refused name doesn't stop the rest.
        if (storedNames.contains(name) || work->hasPendingFile(name)) {
            showSnackBar(this, QStringLiteral("파일 \"") + name + QStringLiteral("\"은 이미 존재합니다."),
                         theme::color::snackBarWarning);
            continue;
        }
        work->pendingFiles.append({PickedFile{path, std::nullopt, name}, file.size()});
    }
    refreshPending();
}

// Removes by name, which picks out a single file because addPickedFiles() lets each name into the
// queue once.
void SpaceEditDialog::_removePendingFile(const QString& name) {
    work_->pendingFiles.removeIf([&](const PendingSpaceFile& file) { return file.file.name == name; });
    refreshPending();
}

void SpaceEditDialog::_showAddYouTubeDialog() {
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("YouTube URL 추가"));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #303030; } QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(editHeading(QStringLiteral("YouTube URL 추가")));
    // Moves the shared field into this short-lived dialog. Changing a widget's parent hides it, so
    // show() has to follow.
    urlField_->setParent(dialog);
    urlField_->setFixedWidth(400);
    urlField_->show();
    layout->addWidget(urlField_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("취소"));
    auto* add = new QPushButton(QStringLiteral("추가"));
    add->setObjectName(QStringLiteral("urlAddButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    layout->addLayout(buttons);
    // The field belongs to the dialog's state and outlives each opening.
    connect(dialog, &QDialog::finished, this, [this] {
        // The dialog deletes itself and its children after closing. The field has to be back under
        // this form before that, or urlField_ would point at a deleted widget at the next opening.
        urlField_->hide();
        urlField_->setParent(this);
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    // Spaces around the address are cut off before it is compared and stored. An empty field
    // closes the dialog and adds nothing; an address already queued shows a bar and closes it too.
    connect(add, &QPushButton::clicked, dialog, [this, dialog] {
        const QString url = urlField_->text().trimmed();
        if (!url.isEmpty()) {
            if (work_->pendingYouTubeUrls.contains(url)) {
                showSnackBar(this, QStringLiteral("이미 추가된 URL입니다."), theme::color::snackBarWarning);
            } else {
                work_->pendingYouTubeUrls.append(url);
                refreshPending();
            }
            // Cleared only after an address was handled. Cancelling leaves the text in the field,
            // so it is there again at the next opening.
            urlField_->clear();
        }
        dialog->accept();
    });
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

void SpaceEditDialog::_showAddNoteDialog() {
    // Collects the ids of notes that are already stored in the space or waiting in the queue, so
    // the picker offers neither of them a second time.
    QSet<QString> excluded;
    if (stored_.hasValue())
        for (const SpaceFileInfo& file : stored_.value())
            if (!file.hasUrl() && file.fileExt == QLatin1String("note"))
                excluded.insert(noteIdOfFileId(file.fileId));
    for (const OwnNote& note : work_->pendingNotes) excluded.insert(note.id);
    // The candidates are places in the notes read at the start (a shared list, not a copy): copying ten
    // thousand notes held the picker's opening.
    const QList<OwnNote> notes = availableNotes_;
    // Maps a row of the picker to a place in notes, since excluded notes leave gaps. With five
    // notes of which 1 and 3 are excluded it holds 0, 2, 4, and row 1 means note 2. It is shared
    // because the click handler needs it after this method has returned.
    auto candidates = std::make_shared<QList<qsizetype>>();
    candidates->reserve(notes.size());
    QList<SourceRow> rows;
    rows.reserve(notes.size());
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const OwnNote& note = notes[i];
        if (excluded.contains(note.id)) continue;
        candidates->append(i);
        // The prepared time at the same index is used where there is one; otherwise the text is
        // made here.
        rows.append(
            {SourceRow::Kind::note, note.title,
             i < availableNoteTimes_.size() ? availableNoteTimes_[i] : editCreationText(note.createdAt), true,
             false});
    }
    // With nothing left to offer, the picker isn't opened at all, and dialogOpened() is not sent.
    if (candidates->isEmpty()) {
        showSnackBar(this, QStringLiteral("추가할 수 있는 노트가 없습니다."), theme::color::snackBarWarning);
        return;
    }

    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("noteSelectionDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #1E1E1E; } QLabel { color: white; }"));
    const QSize window = parentWidget() ? parentWidget()->window()->size() : size();
    // Half the width and six tenths of the height of the window, each at least 320: a window of
    // 1000 by 900 gives 500 by 540, one of 600 by 500 gives 320 by 320.
    dialog->resize(std::max(320, window.width() / 2), std::max(320, window.height() * 6 / 10));
    auto* layout = new QVBoxLayout(dialog);
    auto* header = new QHBoxLayout;
    header->addWidget(editHeading(QStringLiteral("노트 선택")));
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("noteBadge"));
    badge->setStyleSheet(QStringLiteral("background: #2196F3; border-radius: 8px; padding: 2px 8px;"));
    header->addWidget(badge);
    header->addStretch();
    auto* close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    header->addWidget(close);
    layout->addLayout(header);
    auto* list = new SourceListView;
    list->setObjectName(QStringLiteral("noteList"));
    list->sourceModel()->setRemovable(false);
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("취소"));
    auto* confirmButton = new QPushButton(QStringLiteral("완료"));
    confirmButton->setObjectName(QStringLiteral("noteConfirmButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirmButton);
    layout->addLayout(buttons);

    // The picker's own selection, in the order of tapping.
    auto chosen = std::make_shared<QList<OwnNote>>();
    // The set answers quickly whether a note is picked, and the list keeps the order. Both have to
    // change together, as the click handler does.
    auto chosenIds = std::make_shared<QSet<QString>>();
    // Brings the badge and the confirm button in line with the choice. With none picked the badge
    // is hidden and the button disabled; with 3 they read "3개 선택됨" and "3개 추가". It runs once at
    // the start and again after each tap.
    auto show = [badge, confirmButton, chosen] {
        badge->setVisible(!chosen->isEmpty());
        badge->setText(QStringLiteral("%1개 선택됨").arg(chosen->size()));
        confirmButton->setEnabled(!chosen->isEmpty());
        confirmButton->setText(chosen->isEmpty() ? QStringLiteral("완료")
                                                 : QStringLiteral("%1개 추가").arg(chosen->size()));
    };
    list->setRows(std::move(rows));
    show();
    // A tap on a picked note takes it out again, and picking it later puts it at the end: A, B, C,
    // then B twice gives A, C, B. The handler works on its own copies and shared pointers, so a
    // change of availableNotes_ while the picker is open doesn't shift its rows.
    connect(list, &QListView::clicked, dialog, [=](const QModelIndex& index) {
        const int row = index.row();
        if (row < 0 || row >= candidates->size()) return;
        const OwnNote& note = notes[(*candidates)[row]];
        if (chosenIds->contains(note.id)) {
            chosenIds->remove(note.id);
            chosen->removeIf([&](const OwnNote& picked) { return picked.id == note.id; });
        } else {
            chosenIds->insert(note.id);
            chosen->append(note);
        }
        // Only the tapped row changes and is painted again; the list keeps its place.
        list->sourceModel()->setChecked(row, chosenIds->contains(note.id));
        show();
    });
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(confirmButton, &QPushButton::clicked, dialog, [this, dialog, chosen] {
        // Nothing reaches the queue before this button, so cancelling drops the choice. The notes
        // are appended in the order of tapping.
        work_->pendingNotes.append(*chosen);
        refreshPending();
        dialog->accept();
    });
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

QCoro::Task<bool> SpaceEditDialog::confirm(QString title, QString question) {
    // The order of the two buttons matters: delete stands at index 1, and 1 is the answer read as
    // yes below.
    QPointer<DarkDialog> dialog =
        new DarkDialog(title, question, {QStringLiteral("취소"), QStringLiteral("삭제")}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (QPushButton* remove = dialog->button(QStringLiteral("삭제")))
        remove->setStyleSheet(QStringLiteral("color: white; background: #F44336;"));
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    Q_EMIT dialogOpened(dialog);
    const std::optional<int> choice = co_await answering;
    // Any other answer, or none because the dialog went away, means no, so deleting needs an
    // explicit press.
    co_return choice == 1;
}

QCoro::Task<void> SpaceEditDialog::_deleteFile(QString fileName, QString fileId, bool isNote) {
    // The third argument decides whether a stored object is removed along with the rows: it is
    // true for an uploaded file and false for a note.
    auto deleting = deleteStored(
        fileName, fileId, !isNote, isNote ? QStringLiteral("노트 삭제") : QStringLiteral("파일 삭제"),
        QStringLiteral("정말로 \"") + fileName + QStringLiteral("\" 항목을 삭제하시겠습니까?"));
    co_await deleting;
}

QCoro::Task<void> SpaceEditDialog::_deleteYouTubeFile(QString fileId, QString fileName) {
    // A video passes false as well, so just its rows are deleted. The parameters here and in
    // _deleteFile() are values because the coroutine goes on after its caller has returned.
    auto deleting =
        deleteStored(fileName, fileId, false, QStringLiteral("YouTube 영상 삭제"),
                     QStringLiteral("정말로 \"") + fileName + QStringLiteral("\" 영상을 삭제하시겠습니까?"));
    co_await deleting;
}

QCoro::Task<void> SpaceEditDialog::deleteStored(QString fileName, QString fileId, bool removeObject,
                                                QString title, QString question) {
    // Shared by the three kinds of source: asks, deletes the rows, then the object where there is
    // one, and has the file list read again. An error at the rows ends in a red bar, with the
    // object untouched.
    QPointer<SpaceEditDialog> self(this);
    auto asking = confirm(title, question);
    const bool yes = co_await asking;
    if (!self || !yes) co_return;
    // Set only after the answer is yes. It makes isBusy() true, so no save can start while the
    // deletion runs.
    deleting_ = true;
    refreshButtons();
    // Copied because the deletion goes on when the dialog is destroyed, and these are needed after
    // the first wait.
    const QString spaceId = space_.id;
    const QString storageId = space_.storageId;
    std::exception_ptr failure;
    try {
        // Chunks and row go together or not at all; only then the stored object.
        auto removing = norv::container().read(spacesRepositoryProvider)->deleteFileRows(spaceId, fileId);
        co_await removing;
        if (removeObject) {
            // A failure here has its own handler and is only logged. The rows are already gone, so
            // the source has left the space, and the success message and the new reading of the
            // list below still follow.
            std::exception_ptr objectFailure;
            try {
                auto objectRemoving =
                    norv::container().notifier(spacesProvider).deleteFile(spaceId, storageId, fileId);
                co_await objectRemoving;
            } catch (...) {
                objectFailure = std::current_exception();
            }
            if (objectFailure)
                printLine(QStringLiteral("Storage 삭제 실패 (YouTube 파일일 수 있음): ") +
                          norv::describeError(objectFailure));
        }
        if (self && isVisible())
            showSnackBar(this, u'"' + fileName + QStringLiteral("\"이(가) 삭제되었습니다."), kEditSuccessBar);
        // Done even when the dialog is closed by now, because other views may show the same list.
        // It uses the copied id and not a field.
        norv::container().invalidate(spaceFileInfosProvider(spaceId));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        printLine(QStringLiteral("❌ 삭제 실패: ") + norv::describeError(failure));
        if (self && isVisible())
            showSnackBar(this, QStringLiteral("삭제 실패: ") + norv::describeError(failure), true);
    }
    if (!self) co_return;
    // Reached after success and failure alike, so the buttons can't stay blocked.
    deleting_ = false;
    refreshButtons();
    Q_EMIT actionEnded();
}

}  // namespace app
