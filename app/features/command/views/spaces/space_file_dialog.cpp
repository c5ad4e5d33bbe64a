/*
 * Shows a modal dialog where the user gathers files, notes and YouTube addresses as sources for a
 * space, then hands them to a SpaceCreationRun and closes with its result. The three selection
 * lists are the state: pickers and remove actions change them, and refresh() redraws the rows and
 * buttons from them. While a run works, its changed signal drives only the progress area, and
 * closing leads through a question and the run's cancel. Reading notes, picking files, running and
 * cancelling are coroutines that can outlast the dialog, so they hold a QPointer to it and test
 * that after waiting. Notes start loading in the constructor, and the note picker copes with being
 * opened before they arrive.
 */
#include "app/features/command/views/spaces/space_file_dialog.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/dark_dialog.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/services/space_notes_access.h"
#include "app/features/command/views/spaces/source_list.h"
#include "platform/async/await.h"
#include "platform/backend/backend_client.h"
#include "platform/state/errors.h"
#include "platform/system/file_selector.h"

namespace app {

namespace {

// The selectors with a # match object names set in the constructor, so renaming a widget there
// silently drops its look. The sheet also reaches child dialogs, which is why they add only their
// own backgrounds and label colours. The :disabled rules give the cards and the add button their
// look while refresh() has them disabled.
const QString kDialogStyle = QStringLiteral(
    "QDialog#spaceFileDialog { background: #1E1E1E; }"
    "QLabel { color: white; }"
    "QPushButton#contentCard { background: #2A2A2A; border: 1px solid #424242; border-radius: 12px; color: "
    "white;"
    " text-align: center; padding: 8px; }"
    "QPushButton#contentCard:disabled { background: rgba(42,42,42,128); color: #757575; }"
    "QPushButton#addButton { background: #2196F3; color: white; border-radius: 8px; padding: 8px 20px; }"
    "QPushButton#addButton:disabled { background: #424242; }"
    "QPushButton#cancelButton { color: #BDBDBD; background: transparent; padding: 8px 16px; }"
    "QProgressBar { background: #424242; border: none; height: 6px; border-radius: 3px; }"
    "QProgressBar::chunk { background: #2196F3; border-radius: 3px; }");

// No time zone conversion happens here: the digits are those of the QDateTime as it stands, and
// cutting at 16 also drops seconds and a zone suffix. "2024-03-05T14:07:09Z" becomes "2024-03-05
// 14:07"; an invalid time gives an empty string.
QString creationText(const QDateTime& time) {
    // The standard text form's first 16 characters: date, hours and minutes.
    return time.toString(Qt::ISODate).replace(u'T', u' ').left(16);
}

// The label is returned without a parent; the caller must put it in a layout, which passes it to
// the widget that layout belongs to.
QLabel* sectionTitle(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = label->font();
    font.setPixelSize(16);
    font.setBold(true);
    label->setFont(font);
    return label;
}

}  // namespace

// _storageId is read from info_, not from the parameter, which has been moved from by then.
// Members are initialised in their declaration order, so info_ has to stay declared before
// _storageId.
SpaceFileDialog::SpaceFileDialog(SpaceInfo info, std::shared_ptr<SpaceNotesAccess> notes, QWidget* parent,
                                 SpaceCreationRun::Services services)
    : QDialog(parent),
      info_(std::move(info)),
      notes_(std::move(notes)),
      services_(std::move(services)),
      _storageId(info_.storageId),
      _urlField(new QLineEdit(this)) {
    setObjectName(QStringLiteral("spaceFileDialog"));
    setModal(true);
    setStyleSheet(kDialogStyle);
    // The address field belongs to the dialog itself and sits hidden outside any layout;
    // _showAddYouTubeDialog() borrows it for each opening and gives it back afterwards.
    _urlField->setPlaceholderText(QStringLiteral("https://www.youtube.com/watch?v=..."));
    _urlField->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("출처"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    closeButton_ = new QToolButton;
    closeButton_->setText(QStringLiteral("✕"));
    closeButton_->setAutoRaise(true);
    titleRow->addWidget(title);
    titleRow->addStretch();
    titleRow->addWidget(closeButton_);
    layout->addLayout(titleRow);

    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { "
                       "background: transparent; }"));
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 8, 0, 8);
    bodyLayout->addWidget(sectionTitle(QStringLiteral("콘텐츠 추가")));
    auto* cardRow = new QHBoxLayout;
    // The order matters: the clicks are connected further down by index, 0 for files, 1 for
    // YouTube and 2 for notes. glyphs is read with the same index, so a new card needs an entry in
    // both lists and a connection of its own.
    const QList<std::pair<QString, QString>> cardTexts = {
        {QStringLiteral("파일"), QStringLiteral("PDF, DOCX, HWP 등")},
        {QStringLiteral("YouTube"), QStringLiteral("동영상 자막 추출")},
        {QStringLiteral("노트"), QStringLiteral("내가 작성한 노트")}};
    const QStringList glyphs = {QStringLiteral("⇪"), QStringLiteral("▶"), QStringLiteral("✎")};
    for (int i = 0; i < cardTexts.size(); ++i) {
        auto* card = new QPushButton(glyphs[i] + u'\n' + cardTexts[i].first + u'\n' + cardTexts[i].second);
        card->setObjectName(QStringLiteral("contentCard"));
        card->setFixedHeight(120);
        card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        cardRow->addWidget(card, 1);
        cards_.append(card);
    }
    bodyLayout->addLayout(cardRow);
    bodyLayout->addSpacing(16);
    heading_ = sectionTitle(QStringLiteral("선택된 콘텐츠"));
    bodyLayout->addWidget(heading_);
    // The empty frame and the source list take turns in the same place; refresh() shows exactly
    // one of them, depending on whether any source is selected.
    empty_ = new QFrame;
    empty_->setObjectName(QStringLiteral("emptyContent"));
    empty_->setStyleSheet(
        QStringLiteral("#emptyContent { border: 1px solid #424242; border-radius: 12px; }"));
    empty_->setFixedHeight(200);
    auto* emptyLayout = new QVBoxLayout(empty_);
    for (const QString& line :
         {QStringLiteral("📥"), QStringLiteral("위의 버튼을 사용하여 콘텐츠를 추가하세요"),
          QStringLiteral("파일, 노트, YouTube 링크를 추가할 수 있습니다")}) {
        auto* label = new QLabel(line);
        label->setAlignment(Qt::AlignCenter);
        emptyLayout->addWidget(label);
    }
    bodyLayout->addWidget(empty_);
    list_ = new SourceListView;
    list_->setMinimumHeight(SourceRowDelegate::kRowHeight * 3);
    bodyLayout->addWidget(list_, 1);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    progressArea_ = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressArea_);
    progressLayout->setContentsMargins(0, 8, 0, 8);
    status_ = plainLabel();
    status_->setStyleSheet(QStringLiteral("color: #E0E0E0; font-size: 13px;"));
    detail_ = plainLabel();
    detail_->setStyleSheet(QStringLiteral("color: #64B5F6; font-size: 11px;"));
    bar_ = new QProgressBar;
    // The bar counts in thousandths because QProgressBar takes whole numbers; showRunState()
    // multiplies the run's fraction by 1000, so 0.375 gives 375.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    progressLayout->addWidget(status_);
    progressLayout->addWidget(detail_);
    progressLayout->addWidget(bar_);
    progressArea_->hide();
    layout->addWidget(progressArea_);

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    cancelButton_ = new QPushButton(QStringLiteral("취소"));
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    addButton_ = new QPushButton(QStringLiteral("추가"));
    addButton_->setObjectName(QStringLiteral("addButton"));
    actions->addWidget(cancelButton_);
    actions->addWidget(addButton_);
    layout->addLayout(actions);

    connect(closeButton_, &QToolButton::clicked, this, [this] { _onClosePressed(); });
    // Cancelling skips the confirmation by calling QDialog::reject() directly. That fits because
    // refresh() disables this button during a run, when leaving has to go through
    // _onClosePressed() instead.
    connect(cancelButton_, &QPushButton::clicked, this, [this] {
        closingAllowed_ = true;
        QDialog::reject();
    });
    connect(addButton_, &QPushButton::clicked, this, [this] { _uploadAndProcessContent(); });
    connect(cards_[0], &QPushButton::clicked, this, [this] { _pickFiles(); });
    connect(cards_[1], &QPushButton::clicked, this, [this] { _showAddYouTubeDialog(); });
    connect(cards_[2], &QPushButton::clicked, this, [this] { _showNoteSelectionDialog(); });
    // A row number is turned into a position within its own list by subtracting the lists before
    // it. With 2 files and 1 note, row 2 is the first note and row 4 is address 4 - 2 - 1 = 1, the
    // second one. refresh() must append its rows in this same order, or the wrong source would be
    // removed.
    connect(list_->rowDelegate(), &SourceRowDelegate::removeRequested, this, [this](int row) {
        if (isUploading()) return;
        // Rows are every file, then every note, then every URL.
        const int files = int(_selectedFiles.size());
        const int notes = int(_selectedNotes.size());
        if (row < files)
            _removeFile(row);
        else if (row < files + notes)
            _toggleNoteSelection(_selectedNotes[row - files]);
        else
            _removeYouTubeUrl(row - files - notes);
    });

    // Takes 65% of the parent window's width and 80% of its height, but no less than 500 high: a
    // 1000 x 600 window gives 650 x 500, since 480 is raised to the minimum.
    if (parent) {
        const QSize window = parent->window()->size();
        resize(int(window.width() * 0.65), std::max(500, int(window.height() * 0.8)));
    } else {
        resize(800, 600);
    }
    refresh();
    // Started last, when all widgets exist. Without a session or a notes service it finishes
    // inside this call and emits notesLoaded before anyone outside can connect, so the note picker
    // also reads notesLoading_ when it opens.
    _loadAvailableNotes();
}

SpaceFileDialog::~SpaceFileDialog() = default;

// Before the first run, and again after a failed one, there is no run_; this and the two getters
// below then give empty text or 0, which clears the progress area.
QString SpaceFileDialog::statusText() const {
    return run_ ? run_->status() : QString();
}
QString SpaceFileDialog::detailText() const {
    return run_ ? run_->detail() : QString();
}
double SpaceFileDialog::progress() const {
    return run_ ? run_->progress() : 0.0;
}

bool SpaceFileDialog::hasSources() const {
    return !_selectedFiles.isEmpty() || !_youtubeUrls.isEmpty() || !_selectedNotes.isEmpty();
}

// Each unit starts at exactly 1024 of the one before, and the value is rounded only after the unit
// is chosen. 1023 gives "1023 B", 1536 gives "1.5 KB", and 1048575, one byte short of a megabyte,
// gives "1024.0 KB".
QString SpaceFileDialog::_formatFileSize(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(double(bytes) / 1024, 0, 'f', 1);
    if (bytes < 1024LL * 1024 * 1024)
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / (1024.0 * 1024 * 1024), 0, 'f', 1);
}

// Must follow each change to a selection list and each start or end of a run, since nothing else
// rebuilds the rows or switches the inputs on and off. It makes the whole list again; progress
// steps use showRunState() alone to avoid that.
void SpaceFileDialog::refresh() {
    const bool running = isUploading();
    QList<SourceRow> rows;
    for (const SelectedFile& file : _selectedFiles)
        rows.append({SourceRow::Kind::file, file.file.name, _formatFileSize(file.size)});
    for (const OwnNote& note : _selectedNotes)
        rows.append({SourceRow::Kind::note, note.title, creationText(note.createdAt)});
    for (const QString& url : _youtubeUrls)
        rows.append({SourceRow::Kind::video, url, QStringLiteral("YouTube 동영상")});
    list_->sourceModel()->setRemovable(!running);
    list_->setRows(rows);
    const bool any = hasSources();
    empty_->setVisible(!any);
    list_->setVisible(any);
    heading_->setText(any ? QStringLiteral("선택된 콘텐츠  %1개").arg(rows.size())
                          : QStringLiteral("선택된 콘텐츠"));
    for (QPushButton* card : cards_) card->setEnabled(!running);
    cancelButton_->setEnabled(!running);
    addButton_->setVisible(any);
    addButton_->setEnabled(!running);
    setButtonBusy(addButton_, running, QStringLiteral("추가"));
    showRunState();
}

void SpaceFileDialog::showRunState() {
    const bool running = isUploading();
    progressArea_->setVisible(running);
    status_->setText(statusText());
    detail_->setText(detailText());
    detail_->setVisible(!detailText().isEmpty());
    bar_->setValue(int(progress() * 1000));
}

// The dialog may be destroyed while the notes are being read, so members are touched only after
// self has been tested. A failure is just printed: availableNotes_ keeps what it had,
// notesLoading_ still turns false and notesLoaded is still emitted, so an open picker leaves its
// loading state instead of waiting forever.
QCoro::Task<void> SpaceFileDialog::_loadAvailableNotes() {
    QPointer<SpaceFileDialog> self(this);
    const auto session = norv::backend::BackendClient::instance().auth().currentSession();
    if (!session || !notes_) {
        notesLoading_ = false;
        Q_EMIT notesLoaded();
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto reading = notes_->fetchMyNotes(session->userId());
        QList<OwnNote> notes = co_await reading;
        if (!self) co_return;
        availableNotes_ = std::move(notes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) printLine(QStringLiteral("노트 로드 오류: ") + norv::describeError(failure));
    if (!self) co_return;
    notesLoading_ = false;
    Q_EMIT notesLoaded();
}

// The same path may be added twice and then makes two entries, which is why files are removed by
// position and not by name. Only the path, name and size are taken here, with no content read; a
// path that does not exist gets size 0.
void SpaceFileDialog::addFiles(const QStringList& paths) {
    for (const QString& path : paths) {
        const QFileInfo info(path);
        _selectedFiles.append({PickedFile{path, std::nullopt, info.fileName()}, info.size()});
    }
    refresh();
}

QCoro::Task<void> SpaceFileDialog::_pickFiles() {
    if (isUploading()) co_return;
    QPointer<SpaceFileDialog> self(this);
    std::exception_ptr failure;
    try {
        const norv::FileTypeGroup documents{
            QStringLiteral("문서"),
            {"pdf", "doc", "docx", "hwp", "hwpx", "txt", "ppt", "pptx", "xls", "xlsx"},
            {}};
        auto picking = norv::FileSelector().openFiles({documents});
        // An empty optional means nothing was picked and leaves the selection as it was. The
        // answer is also dropped when the dialog has gone in the meantime.
        const std::optional<QStringList> paths = co_await picking;
        if (self && paths) addFiles(*paths);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && self)
        _showErrorSnackBar(QStringLiteral("파일 선택 오류: ") + norv::describeError(failure));
}

void SpaceFileDialog::_showErrorSnackBar(const QString& message) {
    printLine(QStringLiteral("Error message: ") + message);
    showSnackBar(this, message, true);
}

void SpaceFileDialog::_showAddYouTubeDialog() {
    if (isUploading()) return;
    auto* dialog = new QDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("YouTube URL 추가"));
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #303030; } QLabel { color: white; }"));
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("YouTube URL 추가")));
    // Changing a widget's parent hides it, hence the show() after the move. The way back in the
    // finished handler is just as necessary: the dialog is deleted on close and would take the
    // field with it, leaving _urlField dangling.
    _urlField->setParent(dialog);
    _urlField->setFixedWidth(400);
    _urlField->show();
    layout->addWidget(_urlField);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("취소"));
    auto* add = new QPushButton(QStringLiteral("추가"));
    add->setObjectName(QStringLiteral("urlAddButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    layout->addLayout(buttons);
    // The field outlives every opening of the dialog, so the typed text is kept for the next one.
    connect(dialog, &QDialog::finished, this, [this] {
        _urlField->hide();
        _urlField->setParent(this);
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(add, &QPushButton::clicked, dialog, [this, dialog] {
        // Blank input just closes the dialog. Otherwise the trimmed text is compared exactly with
        // the queued addresses, so two different links to one video count as two sources. The
        // field is cleared for a duplicate as well as for an added address, while cancelling
        // leaves the text in place.
        const QString url = _urlField->text().trimmed();
        if (url.isEmpty()) {
            dialog->accept();
            return;
        }
        if (_youtubeUrls.contains(url)) {
            showSnackBar(this, QStringLiteral("이미 추가된 URL입니다."), true);
        } else {
            _youtubeUrls.append(url);
            refresh();
        }
        _urlField->clear();
        dialog->accept();
    });
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

void SpaceFileDialog::_showNoteSelectionDialog() {
    if (isUploading()) return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("noteSelectionDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setStyleSheet(QStringLiteral("QDialog { background: #1E1E1E; } QLabel { color: white; }"));
    const QSize window = parentWidget() ? parentWidget()->window()->size() : size();
    dialog->resize(std::max(320, window.width() / 2), std::max(320, window.height() * 6 / 10));
    auto* layout = new QVBoxLayout(dialog);
    auto* header = new QHBoxLayout;
    header->addWidget(sectionTitle(QStringLiteral("노트 선택")));
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("noteBadge"));
    header->addWidget(badge);
    header->addStretch();
    auto* close = new QToolButton;
    close->setText(QStringLiteral("✕"));
    header->addWidget(close);
    layout->addLayout(header);
    auto* loading = new CustomLoadingIndicator(24);
    auto* none = new QLabel(QStringLiteral("작성된 노트가 없습니다"));
    none->setAlignment(Qt::AlignCenter);
    auto* list = new SourceListView;
    list->setObjectName(QStringLiteral("noteList"));
    layout->addWidget(loading);
    layout->addWidget(none);
    layout->addWidget(list, 1);
    auto* done = new QPushButton(QStringLiteral("완료"));
    layout->addWidget(done, 0, Qt::AlignRight);

    // The rows are made from the notes as they are at the opening, and once more when the notes finish
    // loading while the picker is open; a tap then changes its own row only, rather than making every row
    // (and its time text) again.
    const auto notes = std::make_shared<QList<OwnNote>>();
    const auto isChosen = [this](const QString& id) {
        return std::any_of(_selectedNotes.cbegin(), _selectedNotes.cend(),
                           [&](const OwnNote& chosen) { return chosen.id == id; });
    };
    // Shows one of three states: loading, no notes, or the list. It also renews the count badge,
    // so it runs after each tap as well as after listing.
    auto show = [this, badge, loading, none, list, notes] {
        loading->setVisible(notesLoading_);
        none->setVisible(!notesLoading_ && notes->isEmpty());
        list->setVisible(!notesLoading_ && !notes->isEmpty());
        badge->setText(_selectedNotes.isEmpty() ? QString()
                                                : QStringLiteral("%1개 선택됨").arg(_selectedNotes.size()));
    };
    auto listNotes = [this, list, notes, isChosen, show] {
        *notes = availableNotes_;
        QList<SourceRow> rows;
        rows.reserve(notes->size());
        for (const OwnNote& note : *notes)
            rows.append(
                {SourceRow::Kind::note, note.title, creationText(note.createdAt), true, isChosen(note.id)});
        list->setRows(std::move(rows));
        show();
    };
    listNotes();
    // The picker is the context object of this connection, so the connection ends with it and a
    // late notesLoaded cannot reach deleted widgets.
    connect(this, &SpaceFileDialog::notesLoaded, dialog, listNotes);
    connect(list, &QListView::clicked, dialog, [this, show, list, notes, isChosen](const QModelIndex& index) {
        const int row = index.row();
        if (row < 0 || row >= notes->size()) return;
        const OwnNote note = notes->at(row);
        // The tap changes the main dialog's selection at once. The check mark is then read back
        // through isChosen() rather than flipped, so it cannot drift from _selectedNotes.
        _toggleNoteSelection(note);
        list->sourceModel()->setChecked(row, isChosen(note.id));
        show();
    });
    // Both buttons merely close the picker. Each choice has been applied by its tap, so there is
    // nothing to confirm and no way to discard the choices together.
    connect(close, &QToolButton::clicked, dialog, &QDialog::accept);
    connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    dialog->open();
    Q_EMIT dialogOpened(dialog);
}

void SpaceFileDialog::_toggleNoteSelection(const OwnNote& note) {
    // The id is copied because note may refer to an element of _selectedNotes itself, as it does
    // when a row's remove action calls this. removeIf() shifts elements while it runs, so
    // comparing against note.id could change the id being looked for midway.
    const QString id = note.id;
    const auto sameId = [&](const OwnNote& chosen) { return chosen.id == id; };
    if (std::any_of(_selectedNotes.cbegin(), _selectedNotes.cend(), sameId))
        _selectedNotes.removeIf(sameId);
    else
        _selectedNotes.append(note);
    refresh();
}

// The position counts within the addresses alone, not within the displayed rows; one that is out
// of range is ignored.
void SpaceFileDialog::_removeYouTubeUrl(int position) {
    if (position < 0 || position >= _youtubeUrls.size()) return;
    _youtubeUrls.removeAt(position);
    refresh();
}

void SpaceFileDialog::_removeFile(int position) {
    if (position < 0 || position >= _selectedFiles.size()) return;
    _selectedFiles.removeAt(position);
    refresh();
}

QCoro::Task<void> SpaceFileDialog::_uploadAndProcessContent() {
    if (!hasSources() || isUploading()) co_return;
    QPointer<SpaceFileDialog> self(this);
    run_ = std::make_shared<SpaceCreationRun>(info_, services_);
    // This local copy keeps the run alive until the coroutine ends, even if the dialog is
    // destroyed and run_ goes with it. The changed connection has the dialog as its context, so it
    // is cut at that moment and the run goes on without it.
    const std::shared_ptr<SpaceCreationRun> run = run_;
    connect(run.get(), &SpaceCreationRun::changed, this, [this] { showRunState(); });
    QList<PickedFile> files;
    for (const SelectedFile& file : _selectedFiles) files.append(file.file);
    auto running = run->run(files, _youtubeUrls, _selectedNotes);
    // Comes after the run has been started, so that the rows and buttons are redrawn for the
    // running state.
    refresh();
    std::exception_ptr failure;
    std::optional<SpaceCreationResult> result;
    try {
        result = co_await running;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Dropping run_ clears the status and progress. The selection lists are not touched, so
    // pressing the add button again starts a new run with the same sources.
    if (failure) {
        run_.reset();
        refresh();
        _showErrorSnackBar(QStringLiteral("처리 실패: ") + norv::describeError(failure));
        co_return;
    }
    refresh();
    // A dialog that has been hidden in the meantime is not accepted and stores no result. result_
    // is set before accept(), because accept() emits its signals straight away and a listener may
    // read the result there.
    if (result && isVisible()) {
        result_ = std::move(result);
        closingAllowed_ = true;
        accept();
    }
}

// Answers true only for choice 1, the second button. Continuing gives 0 and dismissing the
// question gives an empty optional, which never equals 1, so both keep the upload going. The text
// looked up for the red style must match the button's text in the list exactly.
QCoro::Task<bool> SpaceFileDialog::_showConfirmExitDialog() {
    QPointer<DarkDialog> dialog = new DarkDialog(
        QStringLiteral("업로드 취소"),
        QStringLiteral(
            "파일 업로드를 취소하고 나가시겠습니까? 임시로 생성된 공간과 업로드된 파일은 삭제됩니다."),
        {QStringLiteral("계속 업로드"), QStringLiteral("취소 및 나가기")}, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (QPushButton* leave = dialog->button(QStringLiteral("취소 및 나가기")))
        leave->setStyleSheet(QStringLiteral("color: white; background: #F44336;"));
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    Q_EMIT dialogOpened(dialog);
    const std::optional<int> choice = co_await answering;
    co_return choice == 1;
}

// Closes at once when nothing is uploading or the run is already cleaning up; otherwise it asks
// first. The upload goes on during the question and may fail meanwhile, which resets run_, so run_
// is tested again after the answer and the dialog then stays open with its error. After a yes, the
// dialog waits for cancel() to finish before it closes.
QCoro::Task<void> SpaceFileDialog::_onClosePressed() {
    QPointer<SpaceFileDialog> self(this);
    if (!isUploading() || (run_ && run_->isCleaningUp())) {
        closingAllowed_ = true;
        QDialog::reject();
        co_return;
    }
    auto asking = _showConfirmExitDialog();
    const bool leave = co_await asking;
    if (!self || !leave || !run_) co_return;
    const std::shared_ptr<SpaceCreationRun> run = run_;
    auto cancelling = run->cancel();
    co_await cancelling;
    if (!self) co_return;
    closingAllowed_ = true;
    if (isVisible()) QDialog::reject();
}

// QDialog calls this virtual method for Escape and for the window's close, so an upload cannot be
// left that way without the question. The closing paths set closingAllowed_ and call
// QDialog::reject() by its qualified name, which bypasses this override and keeps it from calling
// itself in a loop.
void SpaceFileDialog::reject() {
    // Escape and the window's close go the way of the close button.
    if (closingAllowed_) {
        QDialog::reject();
        return;
    }
    _onClosePressed();
}

}  // namespace app
