/*
 * Builds the chat column and keeps its widgets in step with the panel's fields. The widgets hold
 * no state of their own that counts: a handler changes a field and calls refresh(), which picks
 * the empty state or the list, passes on progress and hands the input bar a new set of options.
 * Clicks start coroutines whose task handles are dropped, so each coroutine that touches the panel
 * after a wait must first make sure that it still exists. Switching the answer mode first rebuilds
 * the conversation memory, and the mode changes only if that succeeds.
 */
#include "app/features/notes/views/note_chat/note_chat_panel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <stdexcept>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/markmap_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/common/theme.h"
#include "app/common/widgets/markdown_link_pill.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/views/chat/chat_answer.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/notes/views/note_chat/answer_mindmap.h"
#include "app/features/notes/views/note_chat/note_chat_look.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/llm/conversation_buffer_memory.h"
#include "platform/state/errors.h"

namespace app {

namespace look = note_chat::look;

namespace {

// The optional may be set while both of its lists are empty, which counts as having no links.
bool hasUrls(const ChatEntry& entry) {
    return entry.urlData &&
           (!entry.urlData->referencedUrls.isEmpty() || !entry.urlData->searchResultUrls.isEmpty());
}

bool hasNotes(const ChatEntry& entry) {
    return entry.noteData && !entry.noteData->notes.isEmpty();
}

}  // namespace

// The members are built in the order the header declares them, so _chatHistory exists by the time
// answer_ takes it; swapping the two declarations would pass on an uninitialised pointer.
NoteChatPanel::NoteChatPanel(std::optional<QString> noteId, std::optional<QString> pdfId,
                             NoteChatServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      noteId_(std::move(noteId)),
      pdfId_(std::move(pdfId)),
      _chatHistory(new ChatMessageModel(this)),
      _chatService(ChatService::defaultBaseUrl()),
      answer_(new ChatAnswer(_chatHistory,
                             {[this] {
                                  // All progress fields go back to rest together, so a later
                                  // refresh() cannot bring an old progress line back. list_ is
                                  // tested because it stays null until buildView() has made it.
                                  _isResponseComplete = true;
                                  _showProgress = false;
                                  _currentProgress.reset();
                                  if (list_) list_->setLoadingState(_isWebSearchMode, std::nullopt);
                              },
                              [this](const QString& text) { showMessage(text, true); }},
                             this)) {
    setObjectName(QStringLiteral("noteChatPanel"));
    _contextType = note_chat::contextTypeOf(noteId_, pdfId_);
    buildView();
    // After the first frame: the context, then the chat model.
    QTimer::singleShot(0, this, [this] {
        // Dropping the handle does not stop the coroutine: a QCoro task runs on by itself. The
        // timer has the panel as its context object, so nothing starts if the panel is destroyed
        // before the event loop gets here.
        auto starting = start();
        Q_UNUSED(starting);
    });
}

NoteChatPanel::~NoteChatPanel() = default;

namespace {
// A static inside the function is built on first use, so it does not depend on the order in which
// other globals are set up.
NoteChatServices& servicesOfTheApplication() {
    static NoteChatServices services;
    return services;
}
}  // namespace

// Panels that already exist keep the services they were built with, because the constructor stores
// its own copy.
void NoteChatPanel::setDefaultServices(NoteChatServices services) {
    servicesOfTheApplication() = std::move(services);
}

// The reference is to the shared object itself, so a later setDefaultServices() changes what the
// holder sees; copy it to keep a fixed set.
const NoteChatServices& NoteChatPanel::defaultServices() {
    return servicesOfTheApplication();
}

void NoteChatPanel::showMessage(const QString& text, bool error, int milliseconds) {
    showSnackBar(this, text, error ? theme::color::snackBarError : theme::color::snackBar,
                 std::chrono::milliseconds(milliseconds));
}

void NoteChatPanel::buildView() {
    // A plain child widget paints its palette's window colour only with auto-fill on; without this
    // the white set below would not show.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme::color::white);
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("noteChatHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 6, 8, 6);
    modelDropdown_ = LLMModelService::createModelDropdown(
        [this](const QString& name) {
            // An empty name is no choice of a model and must not start a change.
            if (name.isEmpty()) return;
            auto changing = _changeModel(name);
            Q_UNUSED(changing);
        },
        _selectedModel);
    modelDropdown_->setParent(header);
    headerRow->addWidget(modelDropdown_);
    headerRow->addStretch();
    // Makes one header button and appends it to the row, so the order of the calls is the order on
    // screen. The object name is what style sheets and findChild() go by.
    const auto headerButton = [header, headerRow](const QIcon& icon, const QString& tip, const char* name) {
        auto* button = new QToolButton(header);
        button->setObjectName(QString::fromLatin1(name));
        button->setIcon(icon);
        button->setIconSize(QSize(20, 20));
        button->setToolTip(tip);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        headerRow->addWidget(button);
        return button;
    };
    newChat_ = headerButton(look::plus(theme::color::grey700), QStringLiteral("New Chat"), "noteChatNewChat");
    history_ =
        headerButton(look::history(theme::color::grey700), QStringLiteral("Chat History"), "noteChatHistory");
    connect(newChat_, &QToolButton::clicked, this, [this] {
        auto starting = _startNewChat();
        Q_UNUSED(starting);
    });
    connect(history_, &QToolButton::clicked, this, [this] { _showChatRoomListDialog(); });
    column->addWidget(header);

    // The message area: the empty state or the list, with the input bar floating over its bottom.
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("noteChatArea"));
    auto* stack = new QVBoxLayout(area_);
    stack->setContentsMargins(0, 0, 0, 0);
    empty_ = new QWidget(area_);
    empty_->setObjectName(QStringLiteral("noteChatEmptyState"));
    auto* emptyColumn = new QVBoxLayout(empty_);
    // The two stretches centre the icon and text, and the fixed room below lifts them clear of the
    // input bar: with kBottomRoom at 130 they sit 65 pixels above the true middle.
    emptyColumn->addStretch();
    auto* emptyIcon = plainLabel(empty_);
    emptyIcon->setPixmap(look::comments(theme::color::grey400).pixmap(64, 64));
    emptyIcon->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(emptyIcon);
    auto* emptyText = plainLabel(
        QStringLiteral(
            "Chat with AI about\nYour note\n\nThe AI assistant has access to the current note content and "
            "can help you analyze, discuss, or improve it."),
        empty_);
    emptyText->setObjectName(QStringLiteral("noteChatEmptyText"));
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setWordWrap(true);
    emptyText->setStyleSheet(QStringLiteral("color: #9E9E9E"));
    emptyColumn->addWidget(emptyText);
    emptyColumn->addStretch();
    emptyColumn->addSpacing(kBottomRoom);
    stack->addWidget(empty_);

    list_ = new ChatMessageList(_chatHistory, area_);
    list_->setObjectName(QStringLiteral("noteChatMessageList"));
    ChatRowLook look;
    look.logo = false;
    look.sideMargin = 0;
    look.answerMaxWidth = kAnswerWidth;
    look.paragraphPixels = 15;
    look.headingPixels = {20, 18, 16};
    look.codeBlockPixels = 13;
    look.rewriteTables = false;
    // Questions on a grey bubble in 14 px black.
    look.questionFill = theme::color::grey200;
    look.questionPixels = 14;
    // The pills are worked out on demand from the panel's present fields, not fixed here, which is
    // why refresh() has to set the look again when the linked items change.
    look.pills = [this](const ChatEntry& entry) { return sourcePills(entry); };
    list_->setLook(std::move(look));
    // The same room as under the empty state, so the last answer can be scrolled out from behind
    // the input bar.
    list_->setBottomPadding(kBottomRoom);
    list_->setSidePadding(8);
    stack->addWidget(list_);
    connect(list_, &ChatMessageList::pillClicked, this, [this](int row, int pill) { openSource(row, pill); });
    connect(list_, &ChatMessageList::copyRequested, this, [this](int row) { copyAnswer(row); });
    connect(list_, &ChatMessageList::mindmapRequested, this, [this](int row) {
        auto making = _showAnswerAsMindmap(row);
        Q_UNUSED(making);
    });
    connect(list_, &ChatMessageList::linkActivated, this, [this](const QString& href) {
        auto tapping = MarkdownLinkPill::handleTap(this, href);
        Q_UNUSED(tapping);
    });
    connect(list_, &ChatMessageList::codeCopyRequested, this, [this](const QString& code) {
        QGuiApplication::clipboard()->setText(code);
        showMessage(QStringLiteral("코드가 클립보드에 복사되었습니다."), false, 1000);
    });
    column->addWidget(area_, 1);

    // The bar is a child of area_ but is not added to its layout, so it lies over the list without
    // taking height from it.
    input_ = new ChatInputWidget(inputOptions(), area_);
    input_->setObjectName(QStringLiteral("noteChatInput"));
    // Must come last: it needs empty_, list_ and input_, and it decides which of the first two is
    // seen.
    refresh();
}

// The modes and the context name are copied as they are at this moment, while the callbacks reach
// the live panel. A changed field therefore shows in the bar only after refreshInput() has passed
// a new set of options.
ChatInputWidget::Options NoteChatPanel::inputOptions() {
    ChatInputWidget::Options options;
    options.onSubmitted = [this](const QString& text) {
        auto asking = _onSubmitted(text);
        Q_UNUSED(asking);
    };
    options.isWebSearchMode = _isWebSearchMode;
    options.isNoteSearchMode = _isNoteSearchMode;
    options.isSpaceSearchMode = _isSpaceSearchMode;
    options.onToggleWebSearch = [this] {
        auto toggling = _toggleWebSearchMode();
        Q_UNUSED(toggling);
    };
    options.onToggleNoteSearch = [this] {
        auto toggling = _toggleNoteSearchMode();
        Q_UNUSED(toggling);
    };
    options.onToggleSpaceSearch = [this] {
        auto toggling = _toggleSpaceSearchMode();
        Q_UNUSED(toggling);
    };
    options.contextName = _getContextDisplayName();
    options.isPdfContext = _isPdfContext();
    options.isPublic = _searchAllNotes;
    options.onTogglePublic = [this] { _toggleSearchAllNotes(); };
    return options;
}

void NoteChatPanel::refreshInput() {
    if (input_) input_->rebuild(inputOptions());
}

// Brings every widget in line with the fields. It changes no conversation or mode state, so it may
// be called after any change, also when nothing differs.
void NoteChatPanel::refresh() {
    if (!list_) return;
    // An open room without messages still shows the list; the empty state is for a chat that has
    // neither a room nor an entry.
    const bool empty = !_currentChatId && _chatHistory->isEmpty();
    empty_->setVisible(empty);
    list_->setVisible(!empty);
    // _currentProgress counts only while _showProgress is on, so a leftover value is never
    // displayed.
    list_->setLoadingState(_isWebSearchMode, _showProgress ? _currentProgress : std::nullopt);
    // The two pills that follow the context may have changed.
    if (linkedCounts_ != std::pair(_linkedNotes.size(), _linkedCanvases.size())) {
        // The counts start at {-1, -1}, which no list size can equal, so the first refresh()
        // always gets here. Only the numbers are compared because only they appear on the pills:
        // going from (2, 0) to (3, 0) matters, swapping one linked note for another does not.
        linkedCounts_ = {_linkedNotes.size(), _linkedCanvases.size()};
        // The look is the same as before; setting it again is what tells the list that
        // sourcePills() may now answer differently.
        list_->setLook(list_->look());
    }
    list_->setMindmapBusy(_isGeneratingMindmap);
    refreshInput();
    // The bar overlaps its siblings in area_ and has to stay on top to be seen and clicked.
    if (input_) input_->raise();
}

// An answer without sources of its own gets no pills, not even those for linked items. With two
// linked notes, one linked canvas and an answer that cites three notes, the row reads 노트 보기 (2),
// 참조된 노트 3개, 다이어그램 보기 (1). The kind stored in each pill comes back through pillClicked to
// openSource().
QList<SourcePill> NoteChatPanel::sourcePills(const ChatEntry& entry) const {
    QList<SourcePill> pills;
    const bool notes = hasNotes(entry), urls = hasUrls(entry), chunks = !entry.pdfData.isEmpty();
    if (!notes && !urls && !chunks) return pills;
    if (!_linkedNotes.isEmpty())
        pills.append({int(SourceKind::LinkedNotes), QStringLiteral("노트 보기 (%1)").arg(_linkedNotes.size()),
                      look::kTeal, look::book(look::kTeal)});
    if (notes)
        pills.append({int(SourceKind::Notes),
                      QStringLiteral("참조된 노트 %1개").arg(entry.noteData->notes.size()),
                      theme::color::blue, icons::note(theme::color::blue)});
    if (urls)
        pills.append({int(SourceKind::Urls), QStringLiteral("출처 확인하기"), theme::color::blue,
                      globeIcon(theme::color::blue)});
    if (chunks)
        pills.append({int(SourceKind::Chunks), QStringLiteral("청크 확인하기"), look::kOrange,
                      icons::pdf(look::kOrange)});
    if (!_linkedCanvases.isEmpty())
        pills.append({int(SourceKind::LinkedCanvases),
                      QStringLiteral("다이어그램 보기 (%1)").arg(_linkedCanvases.size()),
                      theme::color::purple, look::diagram(theme::color::purple)});
    return pills;
}

// Here pill is a SourceKind value, not a position in the row. Linked notes and canvases are shown
// from the panel's present context, the other three kinds from the entry itself.
void NoteChatPanel::openSource(int row, int pill) {
    if (row < 0 || row >= _chatHistory->rowCount()) return;
    const ChatEntry& entry = _chatHistory->entry(row);
    switch (SourceKind(pill)) {
        case SourceKind::LinkedNotes:
            _showLinkedNotesDialog();
            break;
        case SourceKind::Notes:
            // Reading an empty optional is undefined behaviour, so the data is tested here and not
            // inferred from the pill having been drawn.
            if (entry.noteData) _showNoteReferencesDialog(*entry.noteData);
            break;
        case SourceKind::Urls:
            if (entry.urlData) _showUrlSourcesDialog(*entry.urlData);
            break;
        case SourceKind::Chunks:
            _showPdfChunksDialog(entry.pdfData);
            break;
        case SourceKind::LinkedCanvases:
            _showCanvasReferencesDialog();
            break;
    }
}

void NoteChatPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (input_) input_->raise();
}

// Copies the entry's text alone, without its sources. A row outside the model is ignored.
void NoteChatPanel::copyAnswer(int row) {
    if (row < 0 || row >= _chatHistory->rowCount()) return;
    QGuiApplication::clipboard()->setText(_chatHistory->entry(row).text);
    showMessage(QStringLiteral("✅ 답변이 클립보드에 복사되었습니다."), false, 4000);
}

QCoro::Task<void> NoteChatPanel::_showAnswerAsMindmap(int row) {
    if (_isGeneratingMindmap || row < 0 || row >= _chatHistory->rowCount()) co_return;
    QPointer<NoteChatPanel> self(this);
    // Text and model are copied before the first wait, since the history or the chosen model may
    // change while the mindmap is being made.
    const QString text = _chatHistory->entry(row).text;
    const QString model = _selectedModel;
    // Set before the wait, so a second request made meanwhile returns at the check above.
    _isGeneratingMindmap = true;
    refresh();
    try {
        auto opening = openAnswerMindmap(self.data(), text, model, signedInUser());
        co_await opening;
    } catch (...) {
        // The description needs nothing from the panel, so it can be made before self is tested;
        // if the panel has gone, the error ends here unseen.
        const QString error = norv::describeError(std::current_exception());
        if (self) showMessage(QStringLiteral("마인드맵 생성 오류: ") + error, true);
    }
    if (!self) co_return;
    // Placed after the catch so that success and failure both free the busy flag; otherwise one
    // failure would block every later mindmap.
    _isGeneratingMindmap = false;
    refresh();
}

// --- Mode toggles ---

QCoro::Task<bool> NoteChatPanel::rebuildMemoryForSwitch() {
    QPointer<NoteChatPanel> self(this);
    try {
        auto preserving = _preserveMemoryOnModeSwitch();
        co_await preserving;
    } catch (...) {
        // The stored messages could not be read: the mode stays, the memory as it was.
        printFailure(QStringLiteral("Mode switch error: "), std::current_exception());
        co_return false;
    }
    // True means both that the memory was rebuilt and that the panel still exists, so a caller
    // that gets true may use the fields without a check of its own.
    co_return !self.isNull();
}

QCoro::Task<void> NoteChatPanel::_toggleWebSearchMode() {
    auto rebuilding = rebuildMemoryForSwitch();
    if (!co_await rebuilding) co_return;
    // The flag is read after the wait, not at the click, so two quick clicks that both succeed
    // flip it twice and end where they began.
    _isWebSearchMode = !_isWebSearchMode;
    // At most one mode is on. Starting from web, a click on note search turns web off; a second
    // click on it leaves all three off, which is a valid state.
    if (_isWebSearchMode) _isNoteSearchMode = _isSpaceSearchMode = false;
    refresh();
}

QCoro::Task<void> NoteChatPanel::_toggleNoteSearchMode() {
    auto rebuilding = rebuildMemoryForSwitch();
    if (!co_await rebuilding) co_return;
    _isNoteSearchMode = !_isNoteSearchMode;
    if (_isNoteSearchMode) _isWebSearchMode = _isSpaceSearchMode = false;
    refresh();
}

QCoro::Task<void> NoteChatPanel::_toggleSpaceSearchMode() {
    QPointer<NoteChatPanel> self(this);
    auto rebuilding = rebuildMemoryForSwitch();
    if (!co_await rebuilding) co_return;
    // Switching off needs no picker. The chosen ids stay in _activeSpaceIds, but switching on
    // again asks anew.
    if (_isSpaceSearchMode) {
        _isSpaceSearchMode = false;
        refresh();
        co_return;
    }
    if (!services_.pickSpaces) co_return;
    auto picking = services_.pickSpaces(this);
    const std::optional<QStringList> ids = co_await picking;
    // The picker is a second wait, so the panel is tested again. A dismissed picker and an empty
    // choice both leave the mode and the earlier ids as they were.
    if (!self || !ids || ids->isEmpty()) co_return;
    _activeSpaceIds = *ids;
    _isSpaceSearchMode = true;
    _isWebSearchMode = _isNoteSearchMode = false;
    refresh();
}

// Unlike the mode toggles this leaves the memory alone, so it takes effect at once and cannot
// fail.
void NoteChatPanel::_toggleSearchAllNotes() {
    _searchAllNotes = !_searchAllNotes;
    refresh();
}

}  // namespace app
