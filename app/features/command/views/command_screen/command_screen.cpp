/*
 * Builds the chat screen and keeps its widgets in step with the room list, the signed-in user's
 * profile and the search modes. buildView creates the widget tree once; after that refresh,
 * refreshInput, refreshWelcome and placeInput read the current state and write it into the
 * widgets, so a change of state is followed by a call to the matching one. Provider changes arrive
 * through the watches and lead to refresh. The input area and the welcome group sit outside any
 * layout and are positioned by hand, which is why resizes, slot width changes and edits of the
 * text lead back to the placing methods. Typed text goes from the event filter or the send button
 * through _handleSubmitted to _onSubmitted.
 */
#include "app/features/command/views/command_screen/command_screen.h"

#include <QClipboard>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

#include "app/common/assets.h"
#include "app/common/console.h"
#include "app/common/icons.h"
#include "app/common/services/llm_model_service.h"
#include "app/common/services/markmap_service.h"
#include "app/common/services/model_dropdown.h"
#include "app/common/services/web_content_notifier.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/markdown_link_pill.h"
#include "app/common/widgets/plain_label.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/authentication/repo/authentication_repository.h"
#include "app/features/command/services/chat_notes_access.h"
#include "app/features/command/view_models/llm_chat_room_view_model.h"
#include "app/features/command/views/chat/chat_answer.h"
#include "app/features/command/views/chat/chat_message_list.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/command/views/command_screen/chat_room_sidebar.h"
#include "app/features/command/views/command_screen/mindmap_panel.h"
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

// The 2 px divider right of the sidebar: dragging it reports the horizontal movement.
class SidebarDivider : public QWidget {
public:
    // Receives whole pixels, positive to the right and never 0; it may stay unset, in which case a
    // drag does nothing.
    std::function<void(int)> dragged;

    explicit SidebarDivider(QWidget* parent) : QWidget(parent) {
        setFixedWidth(2);
        setCursor(Qt::SplitHCursor);
        // A plain QWidget subclass does not paint a style sheet background without this attribute.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: rgba(0,0,0,30);"));
    }

protected:
    // Global coordinates are needed because the divider itself moves as the sidebar changes width;
    // positions relative to it would shift under the pointer during the drag.
    void mousePressEvent(QMouseEvent* event) override { lastX_ = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton)) return;
        const qreal x = event->globalPosition().x();
        const int moved = int(std::lround(x - lastX_));
        if (moved == 0) return;
        // Advances by the reported whole pixels, not to x, so that fractions carry over. Pressed
        // at 100.0, a move to 100.4 rounds to 0 and returns early; a move to 100.8 reports 1 and
        // leaves 101 here. Storing x instead would let a long drag drift away from the pointer.
        lastX_ += moved;
        if (dragged) dragged(moved);
    }

private:
    qreal lastX_ = 0;
};

QToolButton* modeIcon(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace

// The answer object receives history_ while the members are still being initialized, so history_
// has to be declared before answer_ in the class. The view is built before the first refresh,
// since that writes into its widgets.
CommandScreen::CommandScreen(std::shared_ptr<ChatNotesAccess> notes, CommandSidePanels panels,
                             QWidget* parent)
    : QWidget(parent),
      notes_(std::move(notes)),
      panels_(std::move(panels)),
      history_(new ChatMessageModel(this)),
      _chatService(ChatService::defaultBaseUrl()),
      answer_(new ChatAnswer(history_,
                             {[this] {
                                  // An ended answer clears the progress state before the input
                                  // area is redrawn.
                                  _isResponseComplete = true;
                                  _showProgress = false;
                                  _currentProgress.reset();
                                  refreshInput();
                              },
                              [this](const QString& text) { showError(text); }},
                             this)) {
    buildView();
    roomsWatch_ =
        norv::container().listen(llmChatRoomProvider, [this](const norv::AsyncValue<QList<LlmChatModel>>&) {
            refreshRooms();
            refresh();
        });
    // These two calls show the state as it is now, without waiting for the room list to change.
    refreshRooms();
    refresh();
    // Start-up runs once the first frame is drawn.
    QTimer::singleShot(0, this, [this] { _asyncInit(); });
}

CommandScreen::~CommandScreen() {
    // The mind-map pages written meanwhile hold answers: they go with the screen.
    MarkmapService::instance().cleanupTempFiles();
}

// Creates every page and control, and must run once only. The pages are the loading indicator, the
// profile error and the chat screen. refreshInput and placeInput test for null pointers because
// signals can reach them while the tree is still being built.
void CommandScreen::buildView() {
    setAutoFillBackground(true);
    pages_ = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pages_);

    auto* loadingPage = new QWidget(pages_);
    auto* loadingLayout = new QVBoxLayout(loadingPage);
    loadingLayout->addWidget(new CustomLoadingIndicator(24, std::nullopt, loadingPage), 0, Qt::AlignCenter);
    // This page has to be added first: refresh selects it by index 0, while the other two are
    // selected by pointer.
    pages_->addWidget(loadingPage);

    // A profile that cannot be read: its error and a retry, not an endless spinner.
    profileError_ = new QWidget(pages_);
    auto* errorLayout = new QVBoxLayout(profileError_);
    errorLayout->addStretch(1);
    profileErrorText_ = plainLabel(profileError_);
    profileErrorText_->setWordWrap(true);
    profileErrorText_->setAlignment(Qt::AlignCenter);
    retry_ = new QPushButton(QStringLiteral("다시 시도"), profileError_);
    errorLayout->addWidget(profileErrorText_);
    errorLayout->addWidget(retry_, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    pages_->addWidget(profileError_);
    connect(retry_, &QPushButton::clicked, this, [this] {
        // The user is looked up at the click, not when the view is built, so a retry concerns
        // whoever is signed in by then.
        const std::optional<AuthUser> user = signedInUser();
        if (user) norv::container().notifier(usersProvider(user->id)).refreshProfile();
    });

    // Left to right: the sidebar, its divider and the main area; the main area holds the main column and
    // the side-panel slots, with the input area floating above them.
    screenPage_ = new QWidget(pages_);
    QWidget* screenRow = screenPage_;
    auto* row = new QHBoxLayout(screenRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebarColumn());
    auto* divider = new SidebarDivider(screenRow);
    // The divider reports a movement, so the new width is the current one plus that difference:
    // 250 with a movement of -3 asks for 247.
    divider->dragged = [this](int moved) { setSidebarWidth(_sidebarWidth + moved); };
    divider_ = divider;
    row->addWidget(divider_);
    main_ = new QWidget(screenRow);
    row->addWidget(main_, 1);
    auto* panelsRow = new QHBoxLayout(main_);
    panelsRow->setContentsMargins(0, 0, 0, 0);
    panelsRow->setSpacing(0);
    auto* mainColumn = new QWidget(main_);
    panelsRow->addWidget(mainColumn, 1);
    urlSlot_ = new SidePanelSlot(main_);
    noteSlot_ = new SidePanelSlot(main_);
    spaceFilesSlot_ = new SidePanelSlot(main_);
    webContentSlot_ = new SidePanelSlot(main_);
    for (SidePanelSlot* slot : {urlSlot_, noteSlot_, spaceFilesSlot_, webContentSlot_}) {
        panelsRow->addWidget(slot);
        // The slots push the input area's right edge inwards, and no layout manages that area, so
        // it is placed again at each width change.
        connect(slot, &SidePanelSlot::widthChanged, this, [this] { placeInput(); });
    }
    auto* column = new QVBoxLayout(mainColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* header = new QWidget(mainColumn);
    header->setFixedHeight(60);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 0, 16, 0);
    modelSelector_ = LLMModelService::createModelDropdown([this](const QString& name) { _changeModel(name); },
                                                          _selectedModel, true);
    modelSelector_->setParent(header);
    modelSelector_->setToolTip(QStringLiteral("모델 선택"));
    title_ = plainLabel(header);
    QFont titleFont = title_->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    title_->setStyleSheet(QStringLiteral("color: black;"));
    auto* chatIcon = plainLabel(header);
    chatIcon->setPixmap(room_icons::chat(theme::color::grey700).pixmap(18, 18));
    star_ = new QToolButton(header);
    star_->setAutoRaise(true);
    star_->setFixedSize(28, 28);
    star_->setIconSize(QSize(20, 20));
    star_->setCursor(Qt::PointingHandCursor);
    star_->setToolTip(QStringLiteral("저장하기"));
    connect(star_, &QToolButton::clicked, this, [this] { _toggleChatSaved(); });
    headerRow->addWidget(modelSelector_);
    headerRow->addSpacing(12);
    headerRow->addWidget(chatIcon);
    headerRow->addSpacing(8);
    headerRow->addWidget(title_, 1);
    headerRow->addWidget(star_);
    column->addWidget(header);

    conversation_ = new QStackedWidget(mainColumn);
    welcome_ = new QWidget(conversation_);
    // The logo and the greetings as one group, placed by placeWelcome so that it can rise as it fades in.
    welcomeGroup_ = new QWidget(welcome_);
    auto* welcomeLayout = new QVBoxLayout(welcomeGroup_);
    welcomeLayout->setContentsMargins(0, 0, 0, 0);
    welcomeLayout->setSpacing(0);
    logo_ = plainLabel(welcomeGroup_);
    logo_->setAlignment(Qt::AlignCenter);
    greeting_ = plainLabel(welcomeGroup_);
    greeting_->setAlignment(Qt::AlignCenter);
    subGreeting_ = plainLabel(QStringLiteral("오늘은 무엇을 도와드릴까요?"), welcomeGroup_);
    subGreeting_->setAlignment(Qt::AlignCenter);
    welcomeLayout->addWidget(logo_, 0, Qt::AlignCenter);
    welcomeLayout->addSpacing(30);
    welcomeLayout->addWidget(greeting_);
    welcomeLayout->addSpacing(5);
    welcomeLayout->addWidget(subGreeting_);
    welcomeFade_ = new QGraphicsOpacityEffect(welcomeGroup_);
    // Starts fully transparent, so nothing flashes up before the first rise.
    welcomeFade_->setOpacity(0);
    welcomeGroup_->setGraphicsEffect(welcomeFade_);
    welcomeRise_.setStartValue(0.0);
    welcomeRise_.setEndValue(1.0);
    welcomeRise_.setDuration(kWelcomeRiseMs);
    welcomeRise_.setEasingCurve(QEasingCurve::OutCubic);
    connect(&welcomeRise_, &QVariantAnimation::valueChanged, this, [this] { placeWelcome(); });
    // The group has no layout above it; the filter catches the Show and Resize events of the page
    // in order to place it.
    welcome_->installEventFilter(this);
    list_ = new ChatMessageList(history_, conversation_);
    conversation_->addWidget(welcome_);
    conversation_->addWidget(list_);
    // The conversation and, while shown, the mind map: two halves of equal width.
    auto* conversationArea = new QWidget(mainColumn);
    auto* halves = new QHBoxLayout(conversationArea);
    halves->setContentsMargins(0, 0, 0, 0);
    halves->setSpacing(0);
    mindmap_ = new MindmapPanel(conversationArea);
    mindmap_->hide();
    for (QWidget* half : {static_cast<QWidget*>(conversation_), static_cast<QWidget*>(mindmap_)}) {
        // Ignoring the horizontal size hints lets the equal stretch factors alone divide the
        // width; otherwise a wide hint on one side would make the halves unequal. While the mind
        // map is hidden, the layout gives the conversation the full width.
        half->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
        halves->addWidget(half, 1);
    }
    connect(mindmap_, &MindmapPanel::closeRequested, this, [this] { setMindmapPanelShown(false); });
    column->addWidget(conversationArea, 1);
    pages_->addWidget(screenRow);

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
    connect(list_, &ChatMessageList::mindmapRequested, this, [this](int row) { _showAnswerAsMindmap(row); });
    connect(list_, &ChatMessageList::sourceChipClicked, this, [this](int row) {
        // A row without link data does nothing; the same holds for the note chip below.
        if (const std::optional<ChatResponse>& links = history_->entry(row).urlData) openUrlPanel(*links);
    });
    connect(list_, &ChatMessageList::noteChipClicked, this, [this](int row) {
        if (const std::optional<ChatResponseWithNotes>& notes = history_->entry(row).noteData)
            openNotePanel(*notes);
    });

    // The floating input area.
    input_ = new QFrame(main_);
    input_->setObjectName(QStringLiteral("commandInput"));
    // The selector names this frame only. Without it the background and the rounded corners would
    // also apply to the controls inside.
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
    // The filter sees Enter and Shift before the editor does, which is what lets Enter send
    // instead of adding a line.
    _messageField->installEventFilter(this);
    inputColumn->addWidget(_messageField);
    auto* bar = new QHBoxLayout;
    webIcon_ = modeIcon(input_);
    noteIcon_ = modeIcon(input_);
    scopeSwitch_ = new PublicPrivateSwitch(input_);
    spaceIcon_ = modeIcon(input_);
    // Space search needs a space picker; without one it has no control.
    spaceIcon_->setVisible(bool(panels_.pickSpaces));
    send_ = new QToolButton(input_);
    send_->setIconSize(QSize(20, 20));
    send_->setFixedSize(36, 36);
    bar->addWidget(webIcon_);
    bar->addSpacing(16);
    bar->addWidget(noteIcon_);
    bar->addSpacing(8);
    bar->addWidget(scopeSwitch_);
    bar->addSpacing(16);
    bar->addWidget(spaceIcon_);
    bar->addStretch(1);
    bar->addWidget(send_);
    inputColumn->addLayout(bar);
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and runs on
    // without its handle.
    connect(webIcon_, &QToolButton::clicked, this, [this] { _toggleWebSearch(); });
    connect(noteIcon_, &QToolButton::clicked, this, [this] { _toggleNoteSearch(); });
    connect(spaceIcon_, &QToolButton::clicked, this, [this] { _toggleSpaceSearch(); });
    connect(scopeSwitch_, &PublicPrivateSwitch::trackTapped, this, &CommandScreen::_toggleSearchAllNotes);
    connect(send_, &QToolButton::clicked, this, [this] { _handleSubmitted(_messageField->toPlainText()); });
    // An edit can change both whether there is something to send and how many lines the field
    // needs, so both are brought up to date.
    connect(_messageField, &QPlainTextEdit::textChanged, this, [this] {
        refreshInput();
        placeInput();
    });
    refreshInput();
}

// Loading and error texts appear only while there is no list at all; a reload or a failure that
// still has an earlier list goes on showing titles from it. A chat id that is not in the list
// reads as a new chat.
QString CommandScreen::headerTitle() const {
    const norv::AsyncValue<QList<LlmChatModel>> rooms = norv::container().read(llmChatRoomProvider);
    if (rooms.isLoading() && !rooms.hasValue()) return QStringLiteral("Loading...");
    if (rooms.hasError() && !rooms.hasValue()) return QStringLiteral("Error loading chat room");
    if (!_currentChatId) return QStringLiteral("New Chat");
    for (const LlmChatModel& room : rooms.valueOrNull().value_or(QList<LlmChatModel>()))
        if (room.id == _currentChatId) return room.title;
    return QStringLiteral("New Chat");
}

// Does nothing without a signed-in user. Assigning the new watch replaces the one held before, so
// a call after a change of user moves the screen to the new profile.
void CommandScreen::watchProfile() {
    const std::optional<AuthUser> user = signedInUser();
    if (!user) return;
    profileWatch_ = norv::container().listen(
        usersProvider(user->id), [this](const norv::AsyncValue<UserProfileModel>&) { refresh(); });
}

// Chooses the page first, then fills the widgets whichever page is showing, so a hidden chat page
// is already up to date when it appears.
void CommandScreen::refresh() {
    if (!pages_) return;
    const std::optional<AuthUser> user = signedInUser();
    // Without a user this stays an empty value. Both profile branches below also require a user,
    // so an initialized screen then shows the chat page instead of waiting for a profile.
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
        pages_->setCurrentWidget(screenPage_);
    }
    // The title is cut to the label's present width, with a floor of 100 px so that a label not
    // yet laid out does not reduce it to an ellipsis.
    title_->setText(
        title_->fontMetrics().elidedText(headerTitle(), Qt::ElideRight, std::max(100, title_->width())));
    conversation_->setCurrentWidget(history_->isEmpty() ? welcome_ : list_);
    star_->setIcon(
        room_icons::star(_isChatSaved ? theme::color::railSparkle : theme::color::grey600, _isChatSaved));
    if (profile.hasValue()) greeting_->setText(profile.value().userName + QStringLiteral("님 안녕하세요!"));
    refreshWelcome();
    refreshInput();
    placeInput();
}

// Scales a size by the mean of the window's ratios to 1920 x 1080, held between 0.7 and 1.5. With
// base 36, a 1920 x 1080 window gives 36, a 960 x 540 one has a mean of 0.5, raised to 0.7, and
// gives 25.2, and 3840 x 2160 is held at 1.5 and gives 54.
double CommandScreen::responsiveFontSize(QSize window, double base) {
    return base * std::clamp((window.width() / 1920.0 + window.height() / 1080.0) / 2, 0.7, 1.5);
}

// Runs from 0 to 1: 0 until the welcome page first shows, the animation's value while it runs, and
// 1 from then on, so later placements leave the group at rest.
double CommandScreen::welcomeProgress() const {
    if (welcomeRise_.state() == QAbstractAnimation::Running) return welcomeRise_.currentValue().toDouble();
    return welcomeRose_ ? 1.0 : 0.0;
}

void CommandScreen::placeWelcome() {
    const double t = welcomeProgress();
    welcomeFade_->setOpacity(t);
    // The width is fixed before adjustSize so that the height used below belongs to that width.
    welcomeGroup_->setFixedWidth(welcome_->width());
    welcomeGroup_->adjustSize();
    // A third of the free height above the group, two thirds below; lowered by what is left of the rise.
    const int top = std::max(0, (welcome_->height() - welcomeGroup_->height()) / 3);
    welcomeGroup_->move(0, top + int(std::lround((1.0 - t) * kWelcomeRisePixels)));
}

void CommandScreen::refreshWelcome() {
    const QSize window = this->window() ? this->window()->size() : size();
    // A fifth of the shorter window side, between 100 and 200: 1280 x 720 gives 144, and a shorter
    // side of 400 would give 80 and is raised to 100.
    const int side = std::clamp(int(0.2 * std::min(window.width(), window.height())), 100, 200);
    const QPixmap picture(assetPath(QStringLiteral("icon/Norvendale_logo.png")));
    if (!picture.isNull())
        logo_->setPixmap(picture.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Set even when the picture fails to load, so the greetings keep their place.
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
    // New fonts and a new logo size change the group's height, so it is placed last.
    placeWelcome();
}

void CommandScreen::refreshInput() {
    // Of the widgets used here send_ is created last, so once it exists the others do too.
    if (!send_) return;
    webIcon_->setIcon(globeIcon(_isWebSearchMode ? kModeOn : kModeOff));
    webIcon_->setToolTip(_isWebSearchMode ? QStringLiteral("일반 모드로 전환")
                                          : QStringLiteral("웹 검색 활성화"));
    noteIcon_->setIcon(icons::note(_isNoteSearchMode ? kModeOn : kModeOff));
    noteIcon_->setToolTip(_isNoteSearchMode ? QStringLiteral("일반 모드로 전환")
                                            : QStringLiteral("노트 검색 활성화"));
    spaceIcon_->setIcon(room_icons::spaces(_isSpaceSearchMode ? kModeOn : kModeOff));
    spaceIcon_->setToolTip(_isSpaceSearchMode ? QStringLiteral("일반 모드로 전환")
                                              : QStringLiteral("Space 검색 활성화"));
    scopeSwitch_->setVisible(_isNoteSearchMode);
    scopeSwitch_->setPublic(_searchAllNotes);
    // Text made up only of whitespace counts as empty and leaves the button disabled.
    const bool canSend = !_messageField->toPlainText().trimmed().isEmpty();
    send_->setEnabled(canSend);
    send_->setIcon(upArrow(canSend ? theme::color::white : theme::color::grey500));
    send_->setStyleSheet(canSend
                             ? QStringLiteral("QToolButton { background: #212121; border-radius: 18px; }")
                             : QStringLiteral("QToolButton { background: #EEEEEE; border-radius: 18px; }"));
}

void CommandScreen::placeInput() {
    if (!input_ || !main_) return;
    // Its edges are 0.1 W in from the main area's, the right one also clear of the space files and web
    // content slots (as wide as they are at this moment of their animation).
    const int window = this->window() ? this->window()->width() : width();
    // With a 1200 px window the inset is 120. If the two slots take 300 together, the right margin
    // is 420, and a 950 px main area leaves 410 for the input; the width never falls below 100.
    const int inset = int(0.1 * window);
    const int right = inset + spaceFilesSlot_->width() + webContentSlot_->width();
    // A plain text document measures its height in lines, not pixels. The field grows from one
    // line to five and scrolls beyond that; three lines at a spacing of 18 give 3 * 18 + 12 = 66
    // px. The height must be set before the frame's size hint is read below.
    const int lines = std::clamp(int(_messageField->document()->size().height()), 1, 5);
    _messageField->setFixedHeight(lines * _messageField->fontMetrics().lineSpacing() + 12);
    const int height = input_->sizeHint().height();
    input_->setGeometry(inset, main_->height() - 20 - height, std::max(100, main_->width() - inset - right),
                        height);
    input_->raise();
}

void CommandScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshWelcome();
    // The panels come before the input area, because placeInput reads the slot widths.
    refreshPanels(false);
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

// Flips the web or note mode once preserveMemoryOrSay has agreed; if it returns false, nothing
// changes. Switching a mode off leaves the other flags alone, while switching one on makes it the
// sole mode.
QCoro::Task<void> CommandScreen::switchMode(Mode mode) {
    auto preserving = preserveMemoryOrSay();
    if (!co_await preserving) co_return;
    // Bound only after the wait, so the flip works on the flag as it is then, not as it was at the
    // click.
    bool& flag = mode == Mode::Web ? _isWebSearchMode : _isNoteSearchMode;
    flag = !flag;
    if (flag) {
        // Turning one mode on turns the others off and empties the pages chosen as web context.
        (mode == Mode::Web ? _isNoteSearchMode : _isWebSearchMode) = false;
        _isSpaceSearchMode = false;
        _showSpaceFilesPanel = false;
        norv::container().notifier(webContentProvider).clearWebContents();
    }
    // Runs after the flags and the chosen pages have changed, so that the panels and icons follow
    // the new state.
    _updateWebContentPanelVisibility();
    refreshPanels();
    refreshInput();
}

void CommandScreen::_toggleSearchAllNotes() {
    _searchAllNotes = !_searchAllNotes;
    refreshInput();
}

// Sends nothing while Shift is held. This covers the send button as well as Enter, as both come
// through here.
void CommandScreen::_handleSubmitted(const QString& text) {
    if (_isShiftPressed) return;
    _onSubmitted(text);
}

// Handles two watched widgets: the welcome page, whose events are observed and passed on, and the
// message field, whose Enter keys are consumed here so that the editor never adds a line by
// itself.
bool CommandScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == welcome_) {
        if (event->type() == QEvent::Show && !welcomeRose_) {
            // The first time it shows, the group fades in and rises into place once.
            welcomeRose_ = true;
            welcomeRise_.start();
        }
        if (event->type() == QEvent::Show || event->type() == QEvent::Resize) placeWelcome();
        return false;
    }
    if (watched != _messageField) return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool down = event->type() == QEvent::KeyPress;
        const bool anyEnter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The keypad's Enter is not Enter: it sends, but never adds a line.
        const bool enter = anyEnter && !(key->modifiers() & Qt::KeypadModifier);
        // A held Enter is swallowed, so one press sends at most once; other repeated keys go on to
        // the editor, so holding a letter or Backspace works as usual.
        if (key->isAutoRepeat()) return anyEnter;
        if (key->key() == Qt::Key_Shift) _isShiftPressed = down;
        if (enter) _isEnterPressed = down;
        if (!anyEnter) return QWidget::eventFilter(watched, event);
        // The release is consumed like its press, so the editor sees neither half of the key
        // stroke.
        if (!down) return true;
        // The event's modifiers are checked as well as the tracked flag, because a Shift pressed
        // before the field had the focus never passed through this filter.
        if (enter && (_isShiftPressed || (key->modifiers() & Qt::ShiftModifier))) {
            // Shift+Enter adds a line at the end, wherever the caret is.
            printLine(QStringLiteral("Shift + Enter pressed"));
            _messageField->setPlainText(_messageField->toPlainText() + u'\n');
            // setPlainText puts the caret back at the start, so it has to be moved to the new
            // line. The text change also makes the field grow through the textChanged handler.
            _messageField->moveCursor(QTextCursor::End);
            return true;
        }
        // Plain Enter and the keypad's Enter end here. With Shift held, the keypad's Enter is
        // still consumed, but _handleSubmitted returns without sending.
        _handleSubmitted(_messageField->toPlainText());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace app
