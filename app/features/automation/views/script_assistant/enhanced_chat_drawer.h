#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/services/chat_service.h"
#include "app/common/services/chat_stream_types.h"
#include "app/common/services/model_choice.h"
#include "app/features/automation/views/script_assistant/assistant_text.h"
#include "app/features/automation/views/script_assistant/code_actions.h"
#include "app/features/command/models/chat_entry.h"
#include "app/features/command/views/chat/chat_message_row.h"
#include "platform/llm/chat_message.h"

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

class ChatMessageList;
class ChatAnswer;
class ChatMessageModel;
class CustomScriptEditPanel;
class ModelDropdown;
class PublicPrivateSwitch;
class SpaceNotesAccess;
struct AuthUser;
struct NoteReference;

namespace script_assistant {

// What the drawer is handed from outside the automation workspace: the space picker (the ticked ids, none
// when dismissed) and the note reads of the note preview. A piece not given leaves its control inert.
struct AssistantServices {
    std::function<QCoro::Task<std::optional<QStringList>>(QWidget* over)> pickSpaces;
    std::shared_ptr<SpaceNotesAccess> previewNotes;
};

// The confirmation of a run the model asked for: the exact code with "Run" and "Skip".
class RunConfirmation : public QWidget {
    Q_OBJECT
public:
    explicit RunConfirmation(QWidget* parent);
    void ask(const RunConsent& consent);
    QLabel* titleLabel() const { return title_; }
    QPlainTextEdit* codeView() const { return code_; }
    QPushButton* runButton() const { return run_; }
    QPushButton* skipButton() const { return skip_; }

signals:
    void answered(bool run);

private:
    QLabel* title_;
    QPlainTextEdit* code_;
    QPushButton* run_;
    QPushButton* skip_;
};

}  // namespace script_assistant

// The AI assistant beside the cell editor: a chat with a chosen model whose conversations are the user's
// chat rooms. A question is answered in general mode (the model, under a prompt built from the editor's
// cells, answering with action blocks that write, fix, read and, once the user confirms, run cells), on
// the web (the chat backend), from the user's notes, or from chosen spaces. Runs of the editor's cells
// show as system lines.
//
// Split by concern: the view, keys and modes (enhanced_chat_drawer.cpp), the answers
// (enhanced_chat_drawer_answers.cpp), rooms and memory (enhanced_chat_drawer_rooms.cpp).
//
// One question at a time: a question asked while an answer is underway stays in the field.
class EnhancedChatDrawer : public QWidget {
    Q_OBJECT
public:
    EnhancedChatDrawer(CustomScriptEditPanel* editorState, std::function<void()> onClose,
                       script_assistant::AssistantServices services = defaultServices(),
                       QWidget* parent = nullptr);
    ~EnhancedChatDrawer() override;

    // The services drawers are made with when their maker gives none; the application sets them.
    static void setDefaultServices(script_assistant::AssistantServices services);
    static const script_assistant::AssistantServices& defaultServices();

    // --- State, for the editor's tests and the view ---
    const QList<ChatEntry>& messages() const;
    bool isInitialized() const { return _isInitialized; }
    QString selectedModel() const { return _selectedModel; }
    std::optional<QString> currentChatRoomId() const { return _currentChatRoomId; }
    bool hasChatRoom() const { return _hasChatRoom; }
    bool isProcessingCodeActions() const { return _isProcessingCodeActions; }
    bool isWebSearchMode() const { return _isWebSearchMode; }
    bool isNoteSearchMode() const { return _isNoteSearchMode; }
    bool isSpaceSearchMode() const { return _isSpaceSearchMode; }
    bool searchAllNotes() const { return _searchAllNotes; }
    QStringList selectedSpaceIds() const { return _selectedSpaceIds; }
    bool isResponseComplete() const { return _isResponseComplete; }
    bool isShiftPressed() const { return _isShiftPressed; }
    bool isGeneratingMindMap() const { return _isGeneratingMindMap; }
    std::shared_ptr<norv::llm::ConversationBufferMemory> memory() const { return _memory; }
    // A question is being answered (from its submission to the end of its rows and title).
    bool isAnswering() const { return answering_; }

    // --- Parts ---
    ModelDropdown* modelDropdown() const { return modelDropdown_; }
    QWidget* processingRing() const { return ring_; }
    QToolButton* newChatButton() const { return newChat_; }
    QToolButton* historyButton() const { return history_; }
    QToolButton* closeButton() const { return close_; }
    QWidget* spinner() const { return spinner_; }
    QWidget* welcomePanel() const { return welcome_; }
    ChatMessageList* messageList() const { return list_; }
    QPlainTextEdit* field() const { return field_; }
    QToolButton* webButton() const { return web_; }
    QToolButton* noteButton() const { return note_; }
    QToolButton* spaceButton() const { return space_; }
    PublicPrivateSwitch* scopeSwitch() const { return scope_; }
    QToolButton* sendButton() const { return send_; }
    script_assistant::RunConfirmation* runConfirmation() const { return confirmation_; }
    // Questions "Run or Skip?" still waiting for their answer, in every drawer.
    static int pendingRunQuestions() { return pendingRunQuestions_; }
    // The source pills under an answer, in their order.
    QList<SourcePill> sourcePills(const ChatEntry& entry) const;

    // --- Behaviour ---
    QCoro::Task<void> _initializeChat();
    // The header's choice of model: the latest choice wins; one that fails leaves the model that answers
    // named in the dropdown and says so.
    QCoro::Task<void> _changeModel(QString modelName);
    QCoro::Task<void> _onSubmitted(QString text);
    // Submits the field's text as Enter and the send button do: refused while an answer is underway (the
    // text stays); otherwise the field is cleared and the question asked.
    void submitField();
    QCoro::Task<void> _toggleWebSearchMode();
    QCoro::Task<void> _toggleNoteSearchMode();
    QCoro::Task<void> _toggleSpaceSearchMode();
    void _toggleSearchAllNotes();
    void _startNewChat();
    QCoro::Task<void> _selectExistingChatRoom(QString roomId);
    QWidget* _showChatRoomListDialog();
    QCoro::Task<void> _preserveMemoryOnModeSwitch();
    void _addSystemMessage(const QString& text);
    QString _buildSystemPrompt() const;
    QString _buildExecutionContext() const;
    QCoro::Task<void> _processCodeActions(QString answer);
    QWidget* _showUrlSourcesDialog(const ChatResponse& links);
    QWidget* _showNoteReferencesDialog(const ChatResponseWithNotes& notes);
    QCoro::Task<void> showMindMap(int row);
    void copyAnswer(int row);

    static constexpr std::chrono::milliseconds kScopeSlide{200};

signals:
    // A question, a room change or start-up has ended.
    void questionEnded();
    void roomChanged();
    void initialized();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildView();
    QWidget* buildHeader();
    QWidget* buildWelcome();
    QWidget* buildQuestionBar();
    void refresh();
    void refreshBar();
    std::optional<AuthUser> signedInUser() const;
    void showMessage(const QString& text, const QColor& colour, std::chrono::milliseconds duration);
    void openSource(int row, int pill);
    void openNotePreview(const NoteReference& note, QWidget* over);
    QCoro::Task<bool> askToRun(script_assistant::RunConsent consent);
    // The chat model and a new memory for `model`, which then answers.
    QCoro::Task<void> initializeChatFor(QString model);
    script_assistant::PromptEditor promptEditor() const;

    // Each answers into the last entry and gives the text to keep, or none when nothing is to be kept.
    QCoro::Task<std::optional<QString>> answerOnWeb(QString question, AuthUser user);
    QCoro::Task<std::optional<QString>> answerFromNotes(QString question, AuthUser user);
    QCoro::Task<std::optional<QString>> answerFromSpaces(QString question, AuthUser user);
    QCoro::Task<std::optional<QString>> answerInGeneral(QString question);
    // Streams the model's answer into the last entry, cleaned of its action blocks as it comes when
    // `cleaned`; gives the raw text.
    QCoro::Task<QString> streamAnswer(norv::llm::ChatMessages messages, bool cleaned);

    QPointer<CustomScriptEditPanel> editorState_;
    std::function<void()> onClose_;
    script_assistant::AssistantServices services_;

    ChatMessageModel* _messages;
    std::shared_ptr<norv::llm::ChatModel> _chat;
    std::shared_ptr<norv::llm::ConversationBufferMemory> _memory;
    std::optional<QString> _currentChatRoomId;
    QString _selectedModel = QStringLiteral("Qwen3");
    ModelChoice modelChoice_;
    bool _isInitialized = false;
    bool _isShiftPressed = false;
    bool _hasChatRoom = false;
    bool _isProcessingCodeActions = false;
    bool _isWebSearchMode = false;
    bool _isNoteSearchMode = false;
    bool _isSpaceSearchMode = false;
    bool _searchAllNotes = true;
    QStringList _selectedSpaceIds;
    ChatService _chatService;
    bool _isResponseComplete = true;
    std::optional<ProgressInfo> _currentProgress;
    bool _hasProgress = false;
    bool _isGeneratingMindMap = false;
    QMetaObject::Connection _executionResultSubscription;

    bool answering_ = false;
    // While the answer streams into the last entry, lines of cell runs wait here and follow it.
    bool streaming_ = false;
    QStringList heldLines_;
    // The answer in progress and the conversation shown (new chat, a room opened): an answer that finds it
    // moved on stops writing onto the screen.
    ChatAnswer* answer_;
    ChatRowLook look_;

    ModelDropdown* modelDropdown_ = nullptr;
    QWidget* ring_ = nullptr;
    QToolButton* newChat_ = nullptr;
    QToolButton* history_ = nullptr;
    QToolButton* close_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QWidget* spinner_ = nullptr;
    QWidget* welcome_ = nullptr;
    ChatMessageList* list_ = nullptr;
    script_assistant::RunConfirmation* confirmation_ = nullptr;
    static inline int pendingRunQuestions_ = 0;
    // Set when the drawer's destruction begins.
    bool closing_ = false;
    QPlainTextEdit* field_ = nullptr;
    QToolButton* web_ = nullptr;
    QToolButton* note_ = nullptr;
    QToolButton* space_ = nullptr;
    PublicPrivateSwitch* scope_ = nullptr;
    QToolButton* send_ = nullptr;
};

}  // namespace app
