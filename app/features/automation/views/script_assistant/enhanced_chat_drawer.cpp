/*
 * Shows a chat about Python code that works with the cells of a script editor, and lets the user
 * answer "Run" or "Skip" before code an answer asks for is run. Handlers change the mode and
 * progress flags or the message model, and refresh() then brings page, buttons and placeholder in
 * line with them. What the model is told about the editor comes from promptEditor(), and the
 * results of runs come back as system lines in the same conversation. Much of the work is in
 * coroutines that can outlive the drawer, so they hold a QPointer and check it after each wait
 * before touching members.
 */
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/markmap_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/markdown_link_pill.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"
#include "app/features/automation/views/library_icons.h"
#include "app/features/command/views/chat/chat_answer.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/command/views/spaces/note_preview_dialog.h"
#include "app/features/notes/views/note_chat/answer_mindmap.h"
#include "app/features/notes/views/note_chat/note_chat_dialogs.h"
#include "app/features/notes/views/note_chat/note_chat_look.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/async/await.h"
#include "platform/state/errors.h"
#include "platform/state/provider_container.h"

namespace app {

namespace look = note_chat::look;
using script_assistant::RunConsent;

namespace {

const QColor kDrawerBackground(0x26, 0x26, 0x26);
const QColor kWebColour = theme::color::green;
const QColor kNoteColour = theme::color::blue;
const QColor kSpaceColour = theme::color::purple;
const QColor kIdle = theme::color::grey500;
// Ids that sourcePills() puts into the pills and openSource() gets back with a click; the two
// methods must agree on them.
constexpr int kPillNotes = 1;
constexpr int kPillUrls = 2;

// Two rings around (12, 12) with a diagonal through them: the outer radius of 8 reaches from 4 to
// 20, which is also where the line starts and ends.
QIcon spacesIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawEllipse(QPointF(12, 12), 8, 8);
        p.drawEllipse(QPointF(12, 12), 3, 3);
        p.drawLine(QPointF(4, 20), QPointF(20, 4));
    });
}

QIcon upArrowIcon(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(12, 20), QPointF(12, 5));
        p.drawLine(QPointF(6, 11), QPointF(12, 5));
        p.drawLine(QPointF(18, 11), QPointF(12, 5));
    });
}

QToolButton* iconButton(QWidget* parent, const QIcon& icon, const QString& tooltip) {
    auto* button = new QToolButton(parent);
    button->setIcon(icon);
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    button->setIconSize(QSize(18, 18));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// One filled list is enough, either referenced pages or search results. sourcePills() and
// openSource() both use this test, so a pill is offered under the same condition that lets it
// open.
bool hasUrls(const ChatEntry& entry) {
    return entry.urlData &&
           (!entry.urlData->referencedUrls.isEmpty() || !entry.urlData->searchResultUrls.isEmpty());
}

bool hasNotes(const ChatEntry& entry) {
    return entry.noteData && !entry.noteData->notes.isEmpty();
}

script_assistant::AssistantServices& servicesOfTheApplication() {
    // Created on the first call, so it does not depend on the order in which static objects of
    // other source files are set up.
    static script_assistant::AssistantServices services;
    return services;
}

}  // namespace

namespace script_assistant {

RunConfirmation::RunConfirmation(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("runConfirmation"));
    // A plain QWidget subclass paints the background and border of its style sheet only with this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#runConfirmation { background: #3a2f12; border: 1px solid #ff9800; "
                       "border-radius: 8px; } QLabel { color: white; }"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 8, 10, 8);
    title_ = new QLabel(this);
    title_->setWordWrap(true);
    code_ = new QPlainTextEdit(this);
    // The user can read and select the code but not change it, so what is on screen stays the code
    // that consent was asked for. Longer code scrolls within the 160 pixels.
    code_->setReadOnly(true);
    code_->setMaximumHeight(160);
    code_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #1e1e1e; color: #d4d4d4; font-family: monospace; "
                       "font-size: 12px; border: none; }"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    skip_ = new QPushButton(QStringLiteral("Skip"), this);
    run_ = new QPushButton(QStringLiteral("Run"), this);
    run_->setStyleSheet(
        QStringLiteral("QPushButton { background: #2e7d32; color: white; border-radius: 4px; "
                       "padding: 4px 14px; }"));
    skip_->setStyleSheet(
        QStringLiteral("QPushButton { background: #616161; color: white; border-radius: 4px; "
                       "padding: 4px 14px; }"));
    buttons->addWidget(skip_);
    buttons->addWidget(run_);
    column->addWidget(title_);
    column->addWidget(code_);
    column->addLayout(buttons);
    connect(run_, &QPushButton::clicked, this, [this] {
        // Hidden before the signal goes out, because whoever waits for the answer may go on at
        // once and ask about the next block. Hiding afterwards would take that new question off
        // the screen and leave it unanswered.
        hide();
        emit answered(true);
    });
    connect(skip_, &QPushButton::clicked, this, [this] {
        hide();
        emit answered(false);
    });
    // Starts hidden; ask() shows it and either button hides it again.
    hide();
}

void RunConfirmation::ask(const RunConsent& consent) {
    // A title "Run cell 2?" appears as "⚠️ Run cell 2?". Each call replaces title and code, so the
    // widget holds one question at a time.
    title_->setText(QStringLiteral("⚠️ ") + consent.title);
    code_->setPlainText(consent.code);
    show();
}

}  // namespace script_assistant

// Replaces the whole set. A drawer receives its services by value, so drawers that already exist
// keep what they were given.
void EnhancedChatDrawer::setDefaultServices(script_assistant::AssistantServices services) {
    servicesOfTheApplication() = std::move(services);
}

const script_assistant::AssistantServices& EnhancedChatDrawer::defaultServices() {
    return servicesOfTheApplication();
}

EnhancedChatDrawer::EnhancedChatDrawer(CustomScriptEditPanel* editorState, std::function<void()> onClose,
                                       script_assistant::AssistantServices services, QWidget* parent)
    : QWidget(parent),
      editorState_(editorState),
      onClose_(std::move(onClose)),
      services_(std::move(services)),
      _messages(new ChatMessageModel(this)),
      _chatService(ChatService::defaultBaseUrl()),
      answer_(new ChatAnswer(
          _messages,
          {[this] {
               // Runs when the answer reports that it is done. Both the flag and the stored
               // progress are cleared before refresh(), which would otherwise hand the old
               // progress to the list again.
               _isResponseComplete = true;
               _hasProgress = false;
               _currentProgress.reset();
               refresh();
           },
           [this](const QString& text) { showMessage(text, theme::color::red, std::chrono::seconds(4)); }},
          this)) {
    setObjectName(QStringLiteral("enhancedChatDrawer"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#enhancedChatDrawer { background: %1; }").arg(kDrawerBackground.name()));
    buildView();
    if (editorState_)
        _executionResultSubscription = connect(
            editorState_->executionResultStream(), &ExecutionResultStream::raised, this,
            [this](const ExecutionResult& result) {
                // An index of -1 stands for code run directly, without a cell. Other indexes count
                // from 0 and are shown from 1: index 1 without an error gives "✅ Cell 2 executed
                // successfully", with an error "❌ Cell 2 execution failed".
                const QString line = result.cellIndex == -1
                                         ? (result.error ? QStringLiteral("❌ Direct execution failed")
                                                         : QStringLiteral("✅ Direct execution completed"))
                                         : QStringLiteral("%1 Cell %2 %3")
                                               .arg(result.error ? QStringLiteral("❌") : QStringLiteral("✅"))
                                               .arg(result.cellIndex + 1)
                                               .arg(result.error ? QStringLiteral("execution failed")
                                                                 : QStringLiteral("executed successfully"));
                _addSystemMessage(line);
            });
    // After the first frame: start-up, then the field takes the focus.
    QTimer::singleShot(0, this, [this] {
        QPointer<EnhancedChatDrawer> self(this);
        // The pointer is a parameter, not a capture: parameters are copied into the coroutine's
        // own frame, while captures live in the lambda object, which is gone once this statement
        // ends and the coroutine may still be suspended.
        [](QPointer<EnhancedChatDrawer> self) -> QCoro::Task<> {
            try {
                auto starting = self->_initializeChat();
                co_await starting;
            } catch (...) {
                // A failed start is only logged. The code goes on below, so the field still gets
                // the focus and initialized() is emitted after a failure too.
                printLine(QStringLiteral("Error initializing chat: ") +
                          norv::describeError(std::current_exception()));
            }
            // The wait above may have outlasted the drawer; this check has to come before any
            // member is used.
            if (!self) co_return;
            self->field_->setFocus();
            emit self->initialized();
        }(self);
    });
}

EnhancedChatDrawer::~EnhancedChatDrawer() {
    // Cut first, so that no execution result adds a line to a drawer that is being taken down.
    disconnect(_executionResultSubscription);
    // A question "Run or Skip?" still waiting ends here, while the drawer is whole: what waits on it resumes
    // now, runs nothing and asks nothing more.
    closing_ = true;
    // The member is set to null before the widget is deleted. Deleting it can resume askToRun()'s
    // caller within this very statement, and a further question must then find closing_ set and no
    // widget to ask with.
    delete std::exchange(confirmation_, nullptr);
}

const QList<ChatEntry>& EnhancedChatDrawer::messages() const {
    return _messages->entries();
}

std::optional<AuthUser> EnhancedChatDrawer::signedInUser() const {
    // Two layers of optional: the outer one is empty while the provider has no value, the inner
    // one when it has a value but no user. Callers see nullopt for both and cannot tell them
    // apart.
    const std::optional<std::optional<AuthUser>> auth =
        norv::container().read(authStateProvider).valueOrNull();
    return auth ? *auth : std::nullopt;
}

void EnhancedChatDrawer::showMessage(const QString& text, const QColor& colour,
                                     std::chrono::milliseconds duration) {
    showSnackBar(this, text, colour, duration);
}

// --- View ---

void EnhancedChatDrawer::buildView() {
    // Builds everything refresh() touches and calls it last. The page stack has to exist before
    // buildWelcome(), which makes its page a child of it.
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    pages_ = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(pages_);
    auto* spinnerColumn = new QVBoxLayout(spinnerPage);
    spinner_ = new CustomLoadingIndicator(32, theme::color::white, spinnerPage);
    spinnerColumn->addStretch(1);
    spinnerColumn->addWidget(spinner_, 0, Qt::AlignHCenter);
    spinnerColumn->addStretch(1);
    // The order of the addWidget() calls fixes the page numbers refresh() uses: 0 for the spinner,
    // 1 for the welcome page, 2 for the messages.
    pages_->addWidget(spinnerPage);
    pages_->addWidget(buildWelcome());

    look_.logo = false;
    look_.maxMessageWidth = 2000;
    look_.sideMargin = 8;
    look_.paragraphPixels = 14;
    look_.codeBlockPixels = 13;
    look_.rewriteTables = false;
    look_.darkAnswers = true;
    // The list asks for an entry's pills through this function and reports a click on one through
    // pillClicked, which ends in openSource().
    look_.pills = [this](const ChatEntry& entry) { return sourcePills(entry); };
    list_ = new ChatMessageList(_messages, pages_);
    list_->setLook(look_);
    list_->setBottomPadding(16);
    list_->setSidePadding(8);
    list_->setStyleSheet(QStringLiteral("QAbstractScrollArea { background: %1; border: none; }")
                             .arg(kDrawerBackground.name()));
    connect(list_, &ChatMessageList::linkActivated, this, [this](const QString& href) {
        auto opening = MarkdownLinkPill::handleTap(this, href);
        Q_UNUSED(opening);
    });
    connect(list_, &ChatMessageList::codeCopyRequested, this, [this](const QString& code) {
        QApplication::clipboard()->setText(code);
        showMessage(QStringLiteral("코드가 클립보드에 복사되었습니다."), theme::color::grey800,
                    std::chrono::seconds(1));
    });
    connect(list_, &ChatMessageList::pillClicked, this, &EnhancedChatDrawer::openSource);
    connect(list_, &ChatMessageList::copyRequested, this, &EnhancedChatDrawer::copyAnswer);
    connect(list_, &ChatMessageList::mindmapRequested, this, [this](int row) {
        // The task runs from the moment of the call and goes on after its handle is dropped, so
        // the slot returns at the first wait. Errors do not get lost this way, since showMindMap()
        // catches and shows those of the opening itself.
        auto showing = showMindMap(row);
        Q_UNUSED(showing);
    });
    pages_->addWidget(list_);
    column->addWidget(pages_, 1);

    confirmation_ = new script_assistant::RunConfirmation(this);
    column->addWidget(confirmation_);
    column->addWidget(buildQuestionBar());
    // Loading or clearing a conversation resets the model and a new message inserts a row; both
    // can change which page belongs on screen.
    connect(_messages, &QAbstractItemModel::modelReset, this, &EnhancedChatDrawer::refresh);
    connect(_messages, &QAbstractItemModel::rowsInserted, this, &EnhancedChatDrawer::refresh);
    refresh();
}

QWidget* EnhancedChatDrawer::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 6, 4, 6);
    row->setSpacing(4);
    modelDropdown_ = LLMModelService::createModelDropdown(
        [this](const QString& model) {
            // An empty choice or the model already in use changes nothing, so picking the same
            // entry again does not go through _changeModel().
            if (model.isEmpty() || model == _selectedModel) return;
            _changeModel(model);
        },
        _selectedModel, false, true);
    modelDropdown_->setParent(header);
    row->addWidget(modelDropdown_, 1);
    ring_ = new CustomLoadingIndicator(16, theme::color::white, header);
    row->addWidget(ring_);
    newChat_ = iconButton(header, look::plus(theme::color::white), QStringLiteral("New Chat"));
    history_ = iconButton(header, look::history(theme::color::white), QStringLiteral("Chat History"));
    close_ =
        iconButton(header, library_icons::close(theme::color::white), QStringLiteral("Close AI Assistant"));
    connect(newChat_, &QToolButton::clicked, this, &EnhancedChatDrawer::_startNewChat);
    connect(history_, &QToolButton::clicked, this, [this] { _showChatRoomListDialog(); });
    connect(close_, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws, and a drawer may be created without a close
        // handler.
        if (onClose_) onClose_();
    });
    row->addWidget(newChat_);
    row->addWidget(history_);
    row->addWidget(close_);
    return header;
}

QWidget* EnhancedChatDrawer::buildWelcome() {
    welcome_ = new QWidget(pages_);
    welcome_->setObjectName(QStringLiteral("assistantWelcome"));
    auto* column = new QVBoxLayout(welcome_);
    column->setContentsMargins(20, 20, 20, 20);
    column->addStretch(1);
    auto* icon = new QLabel(welcome_);
    icon->setPixmap(library_icons::code(theme::color::lightBlue).pixmap(64, 64));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* title = new QLabel(QStringLiteral("Python Code Assistant"), welcome_);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: bold;"));
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* subtitle =
        new QLabel(QStringLiteral("I can help you write, execute, and debug Python code!"), welcome_);
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setStyleSheet(QStringLiteral("color: #bdbdbd; font-size: 13px;"));
    column->addWidget(subtitle);
    auto* box = new QLabel(welcome_);
    box->setObjectName(QStringLiteral("assistantExamples"));
    box->setWordWrap(true);
    box->setTextFormat(Qt::PlainText);
    box->setText(
        QStringLiteral("💡 Try asking me:\n• \"Create a function to calculate fibonacci numbers\"\n"
                       "• \"Help me analyze a CSV file with pandas\"\n• \"Fix the error in my last code\"\n"
                       "• \"Explain what this code does\""));
    box->setStyleSheet(
        QStringLiteral("#assistantExamples { color: #e0e0e0; background: #333; border-radius: 8px; "
                       "padding: 12px; font-size: 12px; }"));
    column->addWidget(box);
    column->addStretch(1);
    return welcome_;
}

QWidget* EnhancedChatDrawer::buildQuestionBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("assistantQuestionBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(
        QStringLiteral("#assistantQuestionBar { background: #2d2d2d; border-top: 1px solid #444; }"));
    auto* column = new QVBoxLayout(bar);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    field_ = new QPlainTextEdit(bar);
    field_->setObjectName(QStringLiteral("assistantField"));
    field_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: #1e1e1e; color: white; border: 1px solid #555; "
                       "border-radius: 8px; padding: 4px; font-size: 13px; }"));
    field_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sends the field's key events through eventFilter() first, where Enter submits instead of
    // breaking the line.
    field_->installEventFilter(this);
    connect(field_, &QPlainTextEdit::textChanged, this, [this] {
        // One to five lines high, following the text.
        const int shown = int(field_->document()->size().height());
        // For a plain text edit the document height is a number of lines, not pixels, so it can be
        // clamped directly: an empty document counts as 1, seven lines as 5.
        const int lines = std::clamp(shown, 1, 5);
        // The 18 pixels are added for what surrounds the text. With a line spacing of 16, three
        // lines give 3 * 16 + 18 = 66 pixels, and five or more stay at 98.
        field_->setFixedHeight(lines * field_->fontMetrics().lineSpacing() + 18);
        // A scroll bar only once the text is taller than the field grows.
        field_->setVerticalScrollBarPolicy(shown > 5 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        refreshBar();
    });
    column->addWidget(field_);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    web_ = iconButton(bar, globeIcon(kIdle), QString());
    note_ = iconButton(bar, look::book(kIdle), QString());
    space_ = iconButton(bar, spacesIcon(kIdle), QString());
    // A click flips a checkable button by itself, before the mode has changed. refreshBar() sets
    // the check mark again from the flags, so each path of a toggle has to end in refresh().
    for (QToolButton* button : {web_, note_, space_}) button->setCheckable(true);
    connect(web_, &QToolButton::clicked, this, [this] {
        auto toggling = _toggleWebSearchMode();
        Q_UNUSED(toggling);
    });
    connect(note_, &QToolButton::clicked, this, [this] {
        auto toggling = _toggleNoteSearchMode();
        Q_UNUSED(toggling);
    });
    connect(space_, &QToolButton::clicked, this, [this] {
        auto toggling = _toggleSpaceSearchMode();
        Q_UNUSED(toggling);
    });
    scope_ = new PublicPrivateSwitch(bar);
    scope_->setPrivateLabel(QStringLiteral("내것만"));
    scope_->setKnobSlide(kScopeSlide);
    connect(scope_, &PublicPrivateSwitch::trackTapped, this, &EnhancedChatDrawer::_toggleSearchAllNotes);
    send_ = iconButton(bar, upArrowIcon(theme::color::white), QString());
    send_->setObjectName(QStringLiteral("assistantSend"));
    connect(send_, &QToolButton::clicked, this, &EnhancedChatDrawer::submitField);
    row->addWidget(web_);
    row->addWidget(note_);
    row->addWidget(space_);
    row->addWidget(scope_);
    row->addStretch(1);
    row->addWidget(send_);
    column->addLayout(row);
    return bar;
}

void EnhancedChatDrawer::refresh() {
    // Until start-up is done the spinner wins over everything. After that an open chat room shows
    // the list even without messages, and the welcome page is left for having neither.
    if (!_isInitialized)
        pages_->setCurrentIndex(0);
    else if (_hasChatRoom || !_messages->isEmpty())
        pages_->setCurrentIndex(2);
    else
        pages_->setCurrentIndex(1);
    ring_->setVisible(_isProcessingCodeActions);
    // Stored progress is passed on only while _hasProgress is set; otherwise the list gets
    // nullopt.
    list_->setLoadingState(_isWebSearchMode, _hasProgress ? _currentProgress : std::nullopt);
    list_->setMindmapBusy(_isGeneratingMindMap);
    refreshBar();
}

void EnhancedChatDrawer::refreshBar() {
    // Locked during start-up and while a code block is handled, which includes the time a "Run or
    // Skip?" question is open.
    field_->setEnabled(_isInitialized && !_isProcessingCodeActions);
    // The first match wins: in an open chat room the text is the general one, whatever search mode
    // is on.
    field_->setPlaceholderText(_hasChatRoom         ? QStringLiteral("Ask me anything about Python...")
                               : _isWebSearchMode   ? QStringLiteral("Search the web for information...")
                               : _isNoteSearchMode  ? QStringLiteral("Search through your notes...")
                               : _isSpaceSearchMode ? QStringLiteral("Search through selected spaces...")
                                                    : QStringLiteral("How can I help you with Python code?"));
    web_->setChecked(_isWebSearchMode);
    note_->setChecked(_isNoteSearchMode);
    space_->setChecked(_isSpaceSearchMode);
    web_->setIcon(globeIcon(_isWebSearchMode ? kWebColour : kIdle));
    note_->setIcon(look::book(_isNoteSearchMode ? kNoteColour : kIdle));
    space_->setIcon(spacesIcon(_isSpaceSearchMode ? kSpaceColour : kIdle));
    // The switch matters only to the note search and is hidden otherwise; _searchAllNotes keeps
    // its value meanwhile, so the choice is back when the mode is.
    scope_->setVisible(_isNoteSearchMode);
    scope_->setPublic(_searchAllNotes);
    const bool canSend = !field_->toPlainText().trimmed().isEmpty();
    send_->setEnabled(canSend);
    send_->setStyleSheet(
        QStringLiteral("QToolButton { background: %1; border-radius: 14px; padding: 4px; }")
            .arg(canSend ? theme::css(theme::color::blue) : theme::css(theme::color::grey600)));
}

QList<SourcePill> EnhancedChatDrawer::sourcePills(const ChatEntry& entry) const {
    QList<SourcePill> pills;
    // An entry with both kinds of sources gets both pills, notes first; one with neither gets an
    // empty list.
    if (hasNotes(entry))
        pills.append({kPillNotes, QStringLiteral("참조된 노트 %1개").arg(entry.noteData->notes.size()),
                      kNoteColour, icons::note(kNoteColour)});
    if (hasUrls(entry))
        pills.append({kPillUrls, QStringLiteral("출처 확인하기"), kWebColour, globeIcon(kWebColour)});
    return pills;
}

void EnhancedChatDrawer::openSource(int row, int pill) {
    // Rows outside the model are ignored before entry() is asked for one. The source tests are
    // repeated below because the data is dereferenced there.
    if (row < 0 || row >= _messages->rowCount()) return;
    const ChatEntry& entry = _messages->entry(row);
    if (pill == kPillNotes && hasNotes(entry)) _showNoteReferencesDialog(*entry.noteData);
    if (pill == kPillUrls && hasUrls(entry)) _showUrlSourcesDialog(*entry.urlData);
}

QWidget* EnhancedChatDrawer::_showUrlSourcesDialog(const ChatResponse& links) {
    return note_chat::urlSourcesDialog(this, links);
}

QWidget* EnhancedChatDrawer::_showNoteReferencesDialog(const ChatResponseWithNotes& notes) {
    // The dialog hands itself or another widget along as "over", and the preview is placed over
    // that rather than over the drawer.
    return note_chat::noteReferencesDialog(
        this, notes, [this](const NoteReference& note, QWidget* over) { openNotePreview(note, over); });
}

void EnhancedChatDrawer::openNotePreview(const NoteReference& note, QWidget* over) {
    // The preview depends on a service that may not be set; a click on a note then does nothing.
    if (!services_.previewNotes) return;
    NotePreviewDialog::openOver(note, services_.previewNotes, over);
}

void EnhancedChatDrawer::copyAnswer(int row) {
    if (row < 0 || row >= _messages->rowCount()) return;
    QApplication::clipboard()->setText(_messages->entry(row).text);
    showMessage(QStringLiteral("✅ 답변이 클립보드에 복사되었습니다."), theme::color::grey800,
                std::chrono::seconds(4));
}

QCoro::Task<void> EnhancedChatDrawer::showMindMap(int row) {
    // One mind map at a time: the flag is set before the first wait, so a second click returns
    // here until the first is finished.
    if (_isGeneratingMindMap || row < 0 || row >= _messages->rowCount()) co_return;
    QPointer<EnhancedChatDrawer> self(this);
    // Text and model are copied before the wait, since the conversation or the selected model can
    // change while the map is being made.
    const QString text = _messages->entry(row).text;
    const QString model = _selectedModel;
    _isGeneratingMindMap = true;
    refresh();
    try {
        auto opening = openAnswerMindmap(self.data(), text, model, signedInUser());
        co_await opening;
    } catch (...) {
        const QString error = norv::describeError(std::current_exception());
        if (self)
            self->showMessage(QStringLiteral("마인드맵 생성 오류: ") + error, theme::color::red,
                              std::chrono::seconds(4));
    }
    if (!self) co_return;
    // Reached after success and after a caught error alike, so a failure does not leave the list
    // marked busy.
    _isGeneratingMindMap = false;
    refresh();
}

// --- Keys ---

bool EnhancedChatDrawer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Press and release both update the flag, and false lets the field handle the key as
        // usual.
        if (key->key() == Qt::Key_Shift) {
            _isShiftPressed = event->type() == QEvent::KeyPress;
            return false;
        }
        if (event->type() == QEvent::KeyPress &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Shift counts whether it was seen as a key of its own or only comes as a modifier of
            // this event.
            if (_isShiftPressed || key->modifiers().testFlag(Qt::ShiftModifier)) {
                field_->setPlainText(field_->toPlainText() + u'\n');
                field_->moveCursor(QTextCursor::End);
            } else {
                submitField();
            }
            // Marks the key as handled, so the field does not add a line break of its own.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EnhancedChatDrawer::submitField() {
    const QString text = field_->toPlainText();
    if (text.trimmed().isEmpty()) return;
    // One question at a time: the text stays for later.
    if (answering_) return;
    // The text was copied above, so the field can be emptied before the question is sent. Both
    // checks come first: blank text and text typed during an answer stay in the field.
    field_->clear();
    field_->setFocus();
    auto submitting = _onSubmitted(text);
    Q_UNUSED(submitting);
}

// --- Modes ---

QCoro::Task<void> EnhancedChatDrawer::_toggleWebSearchMode() {
    QPointer<EnhancedChatDrawer> self(this);
    // Finished before any flag changes, so this step still sees the mode that is being left.
    auto preserving = _preserveMemoryOnModeSwitch();
    co_await preserving;
    if (!self) co_return;
    _isWebSearchMode = !_isWebSearchMode;
    // Turning this mode on turns the other two off. Turning it off leaves no need to touch them.
    if (_isWebSearchMode) _isNoteSearchMode = _isSpaceSearchMode = false;
    refresh();
}

QCoro::Task<void> EnhancedChatDrawer::_toggleNoteSearchMode() {
    QPointer<EnhancedChatDrawer> self(this);
    auto preserving = _preserveMemoryOnModeSwitch();
    co_await preserving;
    if (!self) co_return;
    _isNoteSearchMode = !_isNoteSearchMode;
    if (_isNoteSearchMode) _isWebSearchMode = _isSpaceSearchMode = false;
    refresh();
}

QCoro::Task<void> EnhancedChatDrawer::_toggleSpaceSearchMode() {
    QPointer<EnhancedChatDrawer> self(this);
    auto preserving = _preserveMemoryOnModeSwitch();
    co_await preserving;
    if (!self) co_return;
    // Leaving the mode needs no choice of spaces, so it ends here without opening the picker.
    if (_isSpaceSearchMode) {
        _isSpaceSearchMode = false;
        refresh();
        co_return;
    }
    // The click has already checked the button, but the mode is not on yet. This puts the button
    // back while the picker is open.
    refresh();
    if (!services_.pickSpaces) co_return;
    auto picking = services_.pickSpaces(this);
    const std::optional<QStringList> picked = co_await picking;
    // A cancelled picker and an empty choice are treated alike: the mode stays off and the earlier
    // _selectedSpaceIds are kept. The flags change only once there is at least one space to
    // search.
    if (!self || !picked || picked->isEmpty()) {
        if (self) refresh();
        co_return;
    }
    _selectedSpaceIds = *picked;
    _isSpaceSearchMode = true;
    _isWebSearchMode = _isNoteSearchMode = false;
    refresh();
}

void EnhancedChatDrawer::_toggleSearchAllNotes() {
    _searchAllNotes = !_searchAllNotes;
    refresh();
}

// --- System lines and actions ---

void EnhancedChatDrawer::_addSystemMessage(const QString& text) {
    // While an answer is streaming the line is put aside in heldLines_, in order of arrival,
    // instead of being appended to the model after the answer's entry.
    if (streaming_) {
        heldLines_.append(text);
        return;
    }
    _messages->append({ChatEntry::system(text)});
    refresh();
}

namespace {

// What the prompt reads of a cell's result: no more than its first 150 characters, and those only when they
// are more than white space; so a long result is not put together for it, only its head (one character
// more, so the cut sees there is more). A head of white space before text further on is the rare case that
// takes the whole.
std::optional<QString> promptHead(const std::optional<norv::python::ChunkedText>& text) {
    constexpr qsizetype kHead = 151;
    if (!text) return std::nullopt;
    // A text of 400 characters gives 151, which shows that something was cut; one of exactly 150
    // gives 150 and counts as complete.
    const QString head = text->mid(0, kHead);
    // Take 200 spaces followed by "x": the head is blank although the text is not, so the whole is
    // returned. A text of nothing but white space fails hasText() and keeps its blank head.
    if (text->hasText() && head.trimmed().isEmpty()) return text->text();
    return head;
}

}  // namespace

script_assistant::PromptEditor EnhancedChatDrawer::promptEditor() const {
    script_assistant::PromptEditor editor;
    // Without an editor the prompts are built from a default PromptEditor that has no cells.
    if (!editorState_) return editor;
    editor.isSessionActive = editorState_->isSessionActive();
    editor.lastError = editorState_->lastError();
    // Copies the state of the cells at this moment, in editor order; both prompt builders work on
    // such a copy and not on the live cells.
    for (const CodeCellPtr& cell : editorState_->cells())
        editor.cells.append({cell->code, cell->isRunning, promptHead(cell->output), promptHead(cell->error),
                             cell->executedAt});
    return editor;
}

QString EnhancedChatDrawer::_buildSystemPrompt() const {
    return script_assistant::buildSystemPrompt(promptEditor());
}

QString EnhancedChatDrawer::_buildExecutionContext() const {
    return script_assistant::buildExecutionContext(promptEditor());
}

QCoro::Task<bool> EnhancedChatDrawer::askToRun(RunConsent consent) {
    // The field stays disabled meanwhile: the block is being handled. A drawer closed meanwhile ends the
    // wait (nothing runs) rather than leaving it waiting for good.
    if (closing_ || !confirmation_) co_return false;
    // Counts open questions. The local object below lowers the count in its destructor, so it is
    // right again however the coroutine ends, be it by an answer, an exception or the destruction
    // of its frame.
    ++pendingRunQuestions_;
    struct Ended {
        ~Ended() { --pendingRunQuestions_; }
    } ended;
    // Starts listening before the question appears, so that no answer can come before someone
    // waits for it.
    auto waiting = norv::signalOnce(confirmation_, &script_assistant::RunConfirmation::answered);
    confirmation_->ask(consent);
    const std::optional<bool> run = co_await waiting;
    // No value means the widget went away without an answer, and that counts as "Skip": only an
    // explicit "Run" gives true.
    co_return run.value_or(false);
}

QCoro::Task<void> EnhancedChatDrawer::_processCodeActions(QString answer) {
    QPointer<EnhancedChatDrawer> self(this);
    // The functions hold a QPointer, but that is cleared only when the base class destructor runs.
    // While ~EnhancedChatDrawer() is still at work it points to the drawer, so closing_ is checked
    // as well to keep resumed code from adding lines or refreshing.
    script_assistant::CodeActionHost host{[self](const QString& line) {
                                              if (self && !self->closing_) self->_addSystemMessage(line);
                                          },
                                          [self](bool on) {
                                              if (!self || self->closing_) return;
                                              self->_isProcessingCodeActions = on;
                                              self->refresh();
                                          },
                                          [self](RunConsent consent) -> QCoro::Task<bool> {
                                              // A drawer that is gone answers "Skip". One that is
                                              // just closing is turned away by askToRun() itself.
                                              if (!self) co_return false;
                                              auto asking = self->askToRun(std::move(consent));
                                              co_return co_await asking;
                                          }};
    auto processing = script_assistant::processCodeActions(editorState_, std::move(host), std::move(answer));
    // The drawer may be gone when this returns, so no member is used after it.
    co_await processing;
}

}  // namespace app
