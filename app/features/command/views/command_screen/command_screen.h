#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/common/services/chat_service.h"
#include "app/common/services/chat_stream_types.h"
#include "app/common/services/model_choice.h"
#include "app/common/widgets/overlay_layer.h"
#include "app/features/command/models/chat_entry.h"
#include "app/features/command/models/llm_chat_model.h"
#include "app/features/command/views/command_screen/command_side_panels.h"
#include "platform/state/state.h"

class QGraphicsOpacityEffect;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace norv::llm {
class ChatModel;
class ConversationBufferMemory;
}  // namespace norv::llm

namespace app {

class ChatAnswer;
class ChatMessageList;
class ChatMessageModel;
class ChatNotesAccess;
class ChatRoomSidebar;
class DarkDialog;
class MindmapPanel;
class ModelDropdown;
class PublicPrivateSwitch;
struct AuthUser;

// The AI chat screen: a question answered from the web (the chat backend), from the user's notes, from
// the chosen spaces, or from the chosen model alone, streamed into the conversation with its reasoning,
// progress and sources; the exchange kept in the conversation memory and stored in the open room, which the
// first answer names. Its state is split by concern: start-up and the chat model
// (command_screen_startup.cpp), the question pipeline (command_screen_pipeline.cpp), the rooms of the sidebar
// (command_screen_rooms.cpp), the space mode and side panels (command_screen_panels.cpp), the mind map
// (command_screen_mindmap.cpp), the view and its controls (command_screen.cpp).
//
// One question at a time: while an answer is produced, a submitted text stays in the field.
class CommandScreen : public QWidget {
    Q_OBJECT
public:
    // `notes` gives the note answers and note reads (the notes workspace, which itself uses this feature);
    // `panels` the space picker and side panels of the knowledge-spaces views.
    explicit CommandScreen(std::shared_ptr<ChatNotesAccess> notes, CommandSidePanels panels = {},
                           QWidget* parent = nullptr);
    ~CommandScreen() override;

    // --- What tests and the window look at ---
    bool isInitialized() const { return _isInitialized; }
    const QList<ChatEntry>& chatHistory() const;
    std::optional<QString> currentChatId() const { return _currentChatId; }
    QString selectedModel() const { return _selectedModel; }
    bool isResponseComplete() const { return _isResponseComplete; }
    bool isWebSearchMode() const { return _isWebSearchMode; }
    bool isNoteSearchMode() const { return _isNoteSearchMode; }
    bool isSpaceSearchMode() const { return _isSpaceSearchMode; }
    QStringList activeSpaceIds() const { return _activeSpaceIds; }
    bool isChatSaved() const { return _isChatSaved; }
    bool isMultiSelectMode() const { return _isMultiSelectMode; }
    QSet<QString> selectedChatRoomIds() const { return _selectedChatRoomIds; }
    int sidebarWidth() const { return _sidebarWidth; }
    bool showWebContentPanel() const { return _showWebContentPanel; }
    bool showSpaceFilesPanel() const { return _showSpaceFilesPanel; }
    bool showUrlPanel() const { return _showUrlPanel; }
    bool showNotePanel() const { return _showNotePanel; }
    ChatRoomSidebar* sidebar() const { return sidebar_; }
    QWidget* divider() const { return divider_; }
    QToolButton* starButton() const { return star_; }
    QWidget* inputArea() const { return input_; }
    QWidget* mainArea() const { return main_; }
    SidePanelSlot* spaceFilesSlot() const { return spaceFilesSlot_; }
    SidePanelSlot* webContentSlot() const { return webContentSlot_; }
    QWidget* urlPanel() const;
    QWidget* notePanel() const;
    MindmapPanel* mindmapPanel() const { return mindmap_; }
    bool showMindmapPanel() const { return _showMindmapPanel; }
    bool isGeneratingMindmap() const { return _isGeneratingMindmap; }
    // The open options menu of a room, if any.
    OverlayLayer* roomMenu() const { return _overlayEntry; }
    bool searchAllNotes() const { return _searchAllNotes; }
    std::shared_ptr<norv::llm::ConversationBufferMemory> memory() const { return _memory; }
    ChatMessageList* messageList() const { return list_; }
    QPlainTextEdit* messageField() const { return _messageField; }
    QToolButton* sendButton() const { return send_; }
    QToolButton* webIcon() const { return webIcon_; }
    QToolButton* noteIcon() const { return noteIcon_; }
    QToolButton* spaceIcon() const { return spaceIcon_; }
    PublicPrivateSwitch* scopeSwitch() const { return scopeSwitch_; }
    ModelDropdown* modelSelector() const { return modelSelector_; }
    QLabel* titleLabel() const { return title_; }
    QWidget* welcomeView() const { return welcome_; }
    // The welcome's fade and rise, 0 before it first showed up to 1 once it stands in place.
    double welcomeProgress() const;
    static constexpr int kWelcomeRiseMs = 1500;
    static constexpr int kWelcomeRisePixels = 30;
    QPushButton* profileRetryButton() const { return retry_; }
    // The header title: the open room's, "New Chat" with none, "Loading..." while the rooms load.
    QString headerTitle() const;

    // --- Start-up and the chat model (command_screen_startup.cpp) ---
    QCoro::Task<void> _asyncInit();
    // Loads the rooms and builds the chat model and a memory for `modelName`, replaying the conversation
    // on screen into it. Only once that succeeded does `modelName` become the selected model.
    QCoro::Task<void> _initializeChat(QString modelName);
    // A model chosen in the selector: the latest choice wins, and a failed one leaves the model that
    // answers selected, and says so.
    QCoro::Task<void> _changeModel(QString modelName);

    // --- The question pipeline (command_screen_pipeline.cpp) ---
    QCoro::Task<void> _onSubmitted(QString text);
    // Rebuilds the memory from the open room's stored messages; throws when they cannot be read (the
    // memory is then untouched).
    QCoro::Task<void> _preserveMemoryOnModeSwitch();

    // --- The rooms of the sidebar (command_screen_rooms.cpp) ---
    // Empties the conversation and the memory, then creates a room titled "New Chat" and opens it; when
    // that fails no room is open, and the failure shows.
    QCoro::Task<void> _startNewChat();
    // Opens the room: its messages in one read, the notes its answers refer to in one more, then the
    // history and the memory at once. A later opening stops an earlier one; a failed one leaves no room
    // open and an empty memory, and shows the failure.
    QCoro::Task<void> _onChatRoomSelected(QString chatId);
    void _toggleChatRoomSelection(const QString& chatId);
    void _showChatRoomOptionsMenu(const LlmChatModel& room, QPoint anchor);
    void _removeOverlay();
    DarkDialog* _renameChatRoom(const LlmChatModel& room);
    DarkDialog* _deleteChatRoom(const LlmChatModel& room);
    QCoro::Task<void> _toggleChatSaved();
    void _toggleMultiSelectMode();
    DarkDialog* _deleteSelectedChatRooms();
    // Deletes the rooms together, then reports how many went and offers "재시도" for those that did not.
    QCoro::Task<void> _performBackgroundDeletion(QSet<QString> ids);
    void setSidebarWidth(int width);

    // --- Space mode and side panels (command_screen_panels.cpp) ---
    QCoro::Task<void> _toggleSpaceSearch();
    // The sidebar's "Spaces" entry: the memory rebuilt from the stored messages, as every mode control does,
    // then the picker.
    QCoro::Task<void> _showSpaceDialog();
    // Opens the space picker; a non-empty choice turns space mode on with those spaces.
    QCoro::Task<bool> _showSpaceSelectionDialog();
    void _updateWebContentPanelVisibility();
    // While space mode is on, the chosen spaces are followed: one deleted is dropped from the choice, and
    // space mode ends with the last of them.
    void followChosenSpaces();
    void forgetDeletedSpaces(const QStringList& listed);
    void openUrlPanel(const ChatResponse& links);
    void openNotePanel(const ChatResponseWithNotes& notes);

    // --- The mind map (command_screen_mindmap.cpp) ---
    // The mind-map action of the answer in `row`: the answer rewritten as an outline by the model and shown
    // in the panel beside the chat. One at a time: a request while one runs is refused.
    QCoro::Task<void> _showAnswerAsMindmap(int row);
    // Shows or hides the panel, which then takes the right half of the conversation area.
    void setMindmapPanelShown(bool shown);

    // --- Controls (command_screen.cpp) ---
    QCoro::Task<void> _toggleWebSearch();
    QCoro::Task<void> _toggleNoteSearch();
    void _toggleSearchAllNotes();
    void _handleSubmitted(const QString& text);
    // The font size for `base` points at this window size.
    static double responsiveFontSize(QSize window, double base);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Mode { Web, Note, Space, General };

    void buildView();
    void refresh();
    void refreshWelcome();
    void placeWelcome();
    void refreshInput();
    void placeInput();
    void watchProfile();
    std::optional<AuthUser> signedInUser() const;
    void showError(const QString& text);
    // Flips web or note mode once the memory was rebuilt from the stored messages.
    QCoro::Task<void> switchMode(Mode mode);
    // No room open, nothing shown, an empty memory.
    void clearConversation();
    // Awaits _preserveMemoryOnModeSwitch; false (and the failure shown) when the stored messages could
    // not be read, or when the screen has gone.
    QCoro::Task<bool> preserveMemoryOrSay();
    void refreshRooms();
    void refreshPanels(bool animated = true);
    QWidget* buildSidebarColumn();

    // Each answers into the last entry; false when the answer failed and its failure is already shown.
    // The web answer's whole text as received; nothing when it failed.
    QCoro::Task<std::optional<QString>> answerOnWeb(QString question, QString chatId, AuthUser user);
    QCoro::Task<bool> answerFromNotes(QString question, AuthUser user);
    // The answer from the chosen spaces; a failure of any step is said as a space failure.
    QCoro::Task<bool> answerFromSpaces(QString question, AuthUser user);
    QCoro::Task<bool> answerInGeneral(QString question);

    std::shared_ptr<ChatNotesAccess> notes_;
    CommandSidePanels panels_;

    // Conversation
    ChatMessageModel* history_;
    std::shared_ptr<norv::llm::ChatModel> _chat;
    std::shared_ptr<norv::llm::ConversationBufferMemory> _memory;
    QString _selectedModel = QStringLiteral("Qwen3");
    ModelChoice modelChoice_;
    std::optional<QString> _currentChatId;
    bool _isChatSaved = false;
    ChatService _chatService;
    // The answer in progress and the conversation shown: a room opening or a stream that finds it moved on
    // stops.
    ChatAnswer* answer_;

    // Answer mode
    bool _isWebSearchMode = true;
    bool _isNoteSearchMode = false;
    bool _isSpaceSearchMode = false;
    QStringList _activeSpaceIds;
    bool _searchAllNotes = true;

    // Side panels
    bool _showSpaceFilesPanel = false;
    bool _isSpaceFilesPanelCollapsed = false;
    bool _showWebContentPanel = false;
    bool _isWebContentPanelCollapsed = false;
    bool _showUrlPanel = false;
    bool _showNotePanel = false;
    std::optional<ChatResponseWithNotes> _currentNoteData;

    // Sidebar
    int _sidebarWidth = 200;
    bool _isMultiSelectMode = false;
    QSet<QString> _selectedChatRoomIds;
    QPointer<OverlayLayer> _overlayEntry;

    // Answer progress
    bool _isResponseComplete = true;
    bool _showProgress = false;
    std::optional<ProgressInfo> _currentProgress;
    std::optional<ChatResponse> _currentUrlData;

    // Mind map
    bool _isGeneratingMindmap = false;
    bool _showMindmapPanel = false;

    // Input
    bool _isShiftPressed = false;
    bool _isEnterPressed = false;

    // Screen
    bool _isInitialized = false;
    norv::ProviderSubscription profileWatch_;
    norv::ProviderSubscription roomsWatch_;

    // Views
    QStackedWidget* pages_ = nullptr;
    QWidget* profileError_ = nullptr;
    QLabel* profileErrorText_ = nullptr;
    QPushButton* retry_ = nullptr;
    ModelDropdown* modelSelector_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* star_ = nullptr;
    ChatRoomSidebar* sidebar_ = nullptr;
    QWidget* divider_ = nullptr;
    // The space ids the space files panel was built for.
    QStringList spaceFilesIds_;
    // Follows the spaces the user can choose, while space mode is on.
    QPointer<QObject> spacesWatch_;
    SidePanelSlot* urlSlot_ = nullptr;
    SidePanelSlot* noteSlot_ = nullptr;
    SidePanelSlot* spaceFilesSlot_ = nullptr;
    SidePanelSlot* webContentSlot_ = nullptr;
    QStackedWidget* conversation_ = nullptr;
    QWidget* welcome_ = nullptr;
    QWidget* welcomeGroup_ = nullptr;
    QGraphicsOpacityEffect* welcomeFade_ = nullptr;
    QVariantAnimation welcomeRise_;
    bool welcomeRose_ = false;
    QLabel* logo_ = nullptr;
    QLabel* greeting_ = nullptr;
    QLabel* subGreeting_ = nullptr;
    ChatMessageList* list_ = nullptr;
    MindmapPanel* mindmap_ = nullptr;
    QWidget* screenPage_ = nullptr;
    QWidget* main_ = nullptr;
    QWidget* input_ = nullptr;
    QPlainTextEdit* _messageField = nullptr;
    QToolButton* webIcon_ = nullptr;
    QToolButton* noteIcon_ = nullptr;
    QToolButton* spaceIcon_ = nullptr;
    PublicPrivateSwitch* scopeSwitch_ = nullptr;
    QToolButton* send_ = nullptr;
};

}  // namespace app
