#include "app/features/command/views/command_screen/command_screen.h"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/common/assets.h"
#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/common/services/web_content_notifier.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/markdown_link_pill.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/services/chat_notes_access.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/users/view_models/user_view_model.h"
#include "platform/state/errors.h"

namespace app {

namespace {

constexpr QColor kModeOn = theme::color::blue;
constexpr QColor kModeOff = theme::color::grey500;

QIcon upArrow(const QColor& color) {
    return icons::drawn(color, [](QPainter& p) {
        p.drawLine(QPointF(12, 20), QPointF(12, 5));
        p.drawPolyline(QPolygonF{QPointF(6, 11), QPointF(12, 5), QPointF(18, 11)});
    });
}

QToolButton* modeIcon(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

CommandScreen::CommandScreen(std::shared_ptr<ChatNotesAccess> notes, QWidget* parent)
    : QWidget(parent),
      notes_(std::move(notes)),
      history_(new ChatMessageModel(this)),
      _chatService(ChatService::defaultBaseUrl()) {
    buildView();
    roomsWatch_ = norv::container().listen(
        llmChatRoomProvider, [this](const norv::AsyncValue<QList<LlmChatModel>>&) { refresh(); });
    refresh();
    // Start-up runs once the first frame is drawn.
    QTimer::singleShot(0, this, [this] { _asyncInit(); });
}

CommandScreen::~CommandScreen() = default;

void CommandScreen::buildView() {
    setAutoFillBackground(true);
    pages_ = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pages_);

    auto* loadingPage = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new CustomLoadingIndicator(24, std::nullopt, loadingPage), 0, Qt::AlignCenter);
    pages_->addWidget(loadingPage);

    // A profile that cannot be read: its error and a retry, not an endless spinner.
    profileError_ = new QWidget(pages_);
    auto* errorLayout = new QVBoxLayout(profileError_);
    errorLayout->addStretch(1);
    profileErrorText_ = new QLabel(profileError_);
    profileErrorText_->setWordWrap(true);
    profileErrorText_->setAlignment(Qt::AlignCenter);
    retry_ = new QPushButton(QStringLiteral("다시 시도"), profileError_);
    errorLayout->addWidget(profileErrorText_);
    errorLayout->addWidget(retry_, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    pages_->addWidget(profileError_);
    connect(retry_, &QPushButton::clicked, this, [this] {
        const std::optional<AuthUser> user = signedInUser();
        if (user) norv::container().notifier(usersProvider(user->id)).refreshProfile();
    });

    main_ = new QWidget(pages_);
    auto* column = new QVBoxLayout(main_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(main_);
    header->setFixedHeight(60);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    modelSelector_ = LLMModelService::createModelDropdown([this](const QString& name) { _changeModel(name); },
                                                          _selectedModel, true);
    modelSelector_->setParent(header);
    modelSelector_->setToolTip(QStringLiteral("모델 선택"));
    title_ = new QLabel(header);
    QFont titleFont = title_->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    headerRow->addWidget(modelSelector_);
    headerRow->addSpacing(12);
    headerRow->addWidget(title_, 1);
    column->addWidget(header);

    conversation_ = new QStackedWidget(main_);
    welcome_ = new QWidget(conversation_);
    auto* welcomeLayout = new QVBoxLayout(welcome_);
    welcomeLayout->addStretch(1);
    logo_ = new QLabel(welcome_);
    logo_->setAlignment(Qt::AlignCenter);
    greeting_ = new QLabel(welcome_);
    greeting_->setAlignment(Qt::AlignCenter);
    subGreeting_ = new QLabel(QStringLiteral("오늘은 무엇을 도와드릴까요?"), welcome_);
    subGreeting_->setAlignment(Qt::AlignCenter);
    welcomeLayout->addWidget(logo_, 0, Qt::AlignCenter);
    welcomeLayout->addSpacing(30);
    welcomeLayout->addWidget(greeting_);
    welcomeLayout->addSpacing(5);
    welcomeLayout->addWidget(subGreeting_);
    welcomeLayout->addStretch(2);
    list_ = new ChatMessageList(history_, conversation_);
    conversation_->addWidget(welcome_);
    conversation_->addWidget(list_);
    column->addWidget(conversation_, 1);
    pages_->addWidget(main_);

    connect(list_, &ChatMessageList::linkActivated, this,
            [this](const QString& href) { MarkdownLinkPill::handleTap(this, href); });
    connect(list_, &ChatMessageList::codeCopyRequested, this, [this](const QString& code) {
        QGuiApplication::clipboard()->setText(code);
        showSnackBar(this, QStringLiteral("코드가 클립보드에 복사되었습니다."), theme::color::snackBar,
                     std::chrono::seconds(1));
    });
    connect(list_, &ChatMessageList::copyRequested, this, [this](int row) {
        // The answer as it came, before its links and tables were rewritten for showing.
        QGuiApplication::clipboard()->setText(history_->entry(row).text);
        showSnackBar(this, QStringLiteral("답변이 클립보드에 복사되었습니다."), theme::color::snackBar,
                     std::chrono::seconds(4));
    });
    // The source panels come with the spaces views; the chips keep what they would show.
    connect(list_, &ChatMessageList::sourceChipClicked, this,
            [this](int row) { _currentUrlData = history_->entry(row).urlData; });

    // The floating input area.
    input_ = new QFrame(main_);
    input_->setObjectName(QStringLiteral("commandInput"));
    input_->setStyleSheet(QStringLiteral("#commandInput { background: white; border-radius: 20px; }"));
    auto* shadow = new QGraphicsDropShadowEffect(input_);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 40));
    input_->setGraphicsEffect(shadow);
    auto* inputColumn = new QVBoxLayout(input_);
    inputColumn->setContentsMargins(16, 10, 12, 10);
    _messageField = new QPlainTextEdit(input_);
    _messageField->setPlaceholderText(QStringLiteral("메시지를 입력하세요"));
    _messageField->setFrameShape(QFrame::NoFrame);
    _messageField->installEventFilter(this);
    inputColumn->addWidget(_messageField);
    auto* bar = new QHBoxLayout;
    webIcon_ = modeIcon(input_);
    noteIcon_ = modeIcon(input_);
    scopeSwitch_ = new PublicPrivateSwitch(input_);
    spaceIcon_ = modeIcon(input_);
    // The space picker comes with the spaces views; until then space search has no control.
    spaceIcon_->hide();
    send_ = new QToolButton(input_);
    send_->setIconSize(QSize(20, 20));
    send_->setFixedSize(36, 36);
    bar->addWidget(webIcon_);
    bar->addSpacing(16);
    bar->addWidget(noteIcon_);
    bar->addSpacing(8);
    bar->addWidget(scopeSwitch_);
    bar->addWidget(spaceIcon_);
    bar->addStretch(1);
    bar->addWidget(send_);
    inputColumn->addLayout(bar);
    connect(webIcon_, &QToolButton::clicked, this, [this] { _toggleWebSearch(); });
    connect(noteIcon_, &QToolButton::clicked, this, [this] { _toggleNoteSearch(); });
    connect(scopeSwitch_, &PublicPrivateSwitch::trackTapped, this, &CommandScreen::_toggleSearchAllNotes);
    connect(send_, &QToolButton::clicked, this, [this] { _handleSubmitted(_messageField->toPlainText()); });
    connect(_messageField, &QPlainTextEdit::textChanged, this, [this] {
        refreshInput();
        placeInput();
    });
    refreshInput();
}

QString CommandScreen::headerTitle() const {
    const norv::AsyncValue<QList<LlmChatModel>> rooms = norv::container().read(llmChatRoomProvider);
    if (rooms.isLoading() && !rooms.hasValue()) return QStringLiteral("Loading...");
    if (rooms.hasError() && !rooms.hasValue()) return QStringLiteral("Error loading chat room");
    if (!_currentChatId) return QStringLiteral("New Chat");
    for (const LlmChatModel& room : rooms.valueOrNull().value_or(QList<LlmChatModel>()))
        if (room.id == _currentChatId) return room.title;
    return QStringLiteral("New Chat");
}

void CommandScreen::watchProfile() {
    const std::optional<AuthUser> user = signedInUser();
    if (!user) return;
    profileWatch_ = norv::container().listen(
        usersProvider(user->id), [this](const norv::AsyncValue<UserProfileModel>&) { refresh(); });
}

void CommandScreen::refresh() {
    if (!pages_) return;
    const std::optional<AuthUser> user = signedInUser();
    const norv::AsyncValue<UserProfileModel> profile =
        user ? norv::container().read(usersProvider(user->id)) : norv::AsyncValue<UserProfileModel>();
    if (!_isInitialized) {
        pages_->setCurrentIndex(0);
    } else if (user && profile.hasError() && !profile.hasValue()) {
        profileErrorText_->setText(QStringLiteral("프로필을 불러오지 못했습니다: ") +
                                   norv::describeError(profile.error()));
        pages_->setCurrentWidget(profileError_);
    } else if (user && !profile.hasValue()) {
        pages_->setCurrentIndex(0);
    } else {
        pages_->setCurrentWidget(main_);
    }
    title_->setText(
        title_->fontMetrics().elidedText(headerTitle(), Qt::ElideRight, std::max(100, title_->width())));
    conversation_->setCurrentWidget(history_->isEmpty() ? welcome_ : list_);
    if (profile.hasValue()) greeting_->setText(profile.value().userName + QStringLiteral("님 안녕하세요!"));
    refreshWelcome();
    refreshInput();
    placeInput();
}

double CommandScreen::responsiveFontSize(QSize window, double base) {
    return base * std::clamp((window.width() / 1920.0 + window.height() / 1080.0) / 2, 0.7, 1.5);
}

void CommandScreen::refreshWelcome() {
    const QSize window = this->window() ? this->window()->size() : size();
    const int side = std::clamp(int(0.2 * std::min(window.width(), window.height())), 100, 200);
    const QPixmap picture(assetPath(QStringLiteral("icon/Norvendale_logo.png")));
    if (!picture.isNull())
        logo_->setPixmap(picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo_->setFixedSize(side, side);
    QFont big(QStringLiteral("Noto Sans CJK KR"));
    big.setPointSizeF(responsiveFontSize(window, 36));
    big.setBold(true);
    big.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    greeting_->setFont(big);
    greeting_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,222);"));
    QFont small(QStringLiteral("Noto Sans CJK KR"));
    small.setPointSizeF(responsiveFontSize(window, 22));
    small.setLetterSpacing(QFont::AbsoluteSpacing, -0.2);
    subGreeting_->setFont(small);
    subGreeting_->setStyleSheet(QStringLiteral("color: rgba(0,0,0,138);"));
}

void CommandScreen::refreshInput() {
    if (!send_) return;
    webIcon_->setIcon(globeIcon(_isWebSearchMode ? kModeOn : kModeOff));
    webIcon_->setToolTip(_isWebSearchMode ? QStringLiteral("일반 모드로 전환")
                                          : QStringLiteral("웹 검색 활성화"));
    noteIcon_->setIcon(icons::note(_isNoteSearchMode ? kModeOn : kModeOff));
    noteIcon_->setToolTip(_isNoteSearchMode ? QStringLiteral("일반 모드로 전환")
                                            : QStringLiteral("노트 검색 활성화"));
    scopeSwitch_->setVisible(_isNoteSearchMode);
    scopeSwitch_->setPublic(_searchAllNotes);
    const bool canSend = !_messageField->toPlainText().trimmed().isEmpty();
    send_->setEnabled(canSend);
    send_->setIcon(upArrow(canSend ? theme::color::white : theme::color::grey500));
    send_->setStyleSheet(canSend
                             ? QStringLiteral("QToolButton { background: #212121; border-radius: 18px; }")
                             : QStringLiteral("QToolButton { background: #EEEEEE; border-radius: 18px; }"));
}

void CommandScreen::placeInput() {
    if (!input_ || !main_) return;
    const int width = main_->width();
    const int left = int(0.1 * width);
    const int lines = std::clamp(int(_messageField->document()->size().height()), 1, 5);
    _messageField->setFixedHeight(lines * _messageField->fontMetrics().lineSpacing() + 12);
    const int height = input_->sizeHint().height();
    input_->setGeometry(left, main_->height() - 20 - height, std::max(200, width - 2 * left), height);
    input_->raise();
}

void CommandScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshWelcome();
    placeInput();
}

QCoro::Task<void> CommandScreen::_toggleWebSearch() {
    auto switching = switchMode(Mode::Web);
    co_await switching;
}

QCoro::Task<void> CommandScreen::_toggleNoteSearch() {
    auto switching = switchMode(Mode::Note);
    co_await switching;
}

QCoro::Task<void> CommandScreen::switchMode(Mode mode) {
    QPointer<CommandScreen> self(this);
    try {
        auto preserving = _preserveMemoryOnModeSwitch();
        co_await preserving;
    } catch (...) {
        // The stored messages could not be read: the mode stays as it was.
        if (self) showError(QStringLiteral("Error: ") + norv::describeError(std::current_exception()));
        co_return;
    }
    if (!self) co_return;
    bool& flag = mode == Mode::Web ? _isWebSearchMode : _isNoteSearchMode;
    flag = !flag;
    if (flag) {
        // Turning one mode on turns the other off and empties the pages chosen as web context.
        (mode == Mode::Web ? _isNoteSearchMode : _isWebSearchMode) = false;
        norv::container().notifier(webContentProvider).clearWebContents();
    }
    refreshInput();
}

void CommandScreen::_toggleSearchAllNotes() {
    _searchAllNotes = !_searchAllNotes;
    refreshInput();
}

void CommandScreen::_handleSubmitted(const QString& text) {
    if (_isShiftPressed) return;
    _onSubmitted(text);
}

bool CommandScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _messageField) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool down = event->type() == QEvent::KeyPress;
        const bool anyEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter is not Enter: it sends, but never adds a line.
        const bool enter = anyEnter && !(key->modifiers() & Qt::KeypadModifier);
        if (key->isAutoRepeat()) return anyEnter;
        if (key->key() == Qt::Key_Shift) _isShiftPressed = down;
        if (enter) _isEnterPressed = down;
        if (!anyEnter) return QWidget::eventFilter(watched, event);
        if (!down) return true;
        if (enter && (_isShiftPressed || (key->modifiers() & Qt::ShiftModifier))) {
            // Shift+Enter adds a line at the end, wherever the caret is.
            printLine(QStringLiteral("Shift + Enter pressed"));
            _messageField->setPlainText(_messageField->toPlainText() + u'\n');
            _messageField->moveCursor(QTextCursor::End);
            return true;
        }
        _handleSubmitted(_messageField->toPlainText());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
