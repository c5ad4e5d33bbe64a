#pragma once

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app/common/services/chat_service.h"
#include "app/common/services/chat_stream_types.h"
#include "app/common/services/model_choice.h"
#include "app/features/canvas/models/canvas_model.h"
#include "app/features/command/models/chat_entry.h"
#include "app/features/command/services/chat_restore.h"
#include "app/features/command/views/chat/chat_message_row.h"
#include "app/features/command/views/chat_input_widget.h"
#include "app/features/notes/models/note_model.h"
#include "app/features/notes/views/note_chat/note_chat_context.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace norv::llm {
class ChatModel;
class ConversationBufferMemory;
}  // namespace norv::llm

namespace app {

class ChatAnswer;
class ChatMessageModel;
class ModelDropdown;
class ChatMessageList;
class SpaceNotesAccess;
struct AuthUser;

// What the panel is handed from outside the notes workspace: the space picker (the ticked ids, none when
// dismissed) and the note reads of the read-only note preview. A piece not given leaves its control inert.
struct NoteChatServices {
    std::function<QCoro::Task<std::optional<QStringList>>(QWidget* over)> pickSpaces;
    std::shared_ptr<SpaceNotesAccess> previewNotes;
};

// The chat column beside a note or PDF. The conversation is about one context: the note in the editor
// (its live text, the notes and drawings it links to), the PDF in the viewer, or nothing; the context is
// kept as the first exchange of the conversation memory. Questions are answered from the web, the notes,
// the chosen spaces, the PDF's chunks or the model alone, streamed into the list, stored in the room
// shared with the chat screen, which the first answer names.
//
// Split by concern: context and memory (note_chat_panel_context.cpp), the question pipeline
// (note_chat_panel_pipeline.cpp), rooms (note_chat_panel_rooms.cpp), the view (note_chat_panel.cpp), the
// source dialogs (note_chat_dialogs.cpp).
//
// Overlapping work: a newer context change supersedes older loads and rebuilds, which then write neither
// fields nor memory; one question at a time, a question sent meanwhile goes back into the bar.
class NoteChatPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 450;
    static constexpr int kAnswerWidth = 350;
    static constexpr int kBottomRoom = 130;

    explicit NoteChatPanel(std::optional<QString> noteId = std::nullopt,
                           std::optional<QString> pdfId = std::nullopt, NoteChatServices services = {},
                           QWidget* parent = nullptr);
    ~NoteChatPanel() override;

    // The services panels are made with when their maker has none of its own; the application sets them.
    static void setDefaultServices(NoteChatServices services);
    static const NoteChatServices& defaultServices();

    // The note screen hands the panel its selection; a change of context id starts a context change.
    void setContext(std::optional<QString> noteId, std::optional<QString> pdfId);

    // --- What tests and the note screen look at ---
    std::optional<QString> noteId() const { return noteId_; }
    std::optional<QString> pdfId() const { return pdfId_; }
    const QList<ChatEntry>& chatHistory() const;
    std::optional<QString> currentChatId() const { return _currentChatId; }
    QString selectedModel() const { return _selectedModel; }
    bool isWebSearchMode() const { return _isWebSearchMode; }
    bool isNoteSearchMode() const { return _isNoteSearchMode; }
    bool isSpaceSearchMode() const { return _isSpaceSearchMode; }
    bool searchAllNotes() const { return _searchAllNotes; }
    QStringList activeSpaceIds() const { return _activeSpaceIds; }
    note_chat::ContextType contextType() const { return _contextType; }
    const std::optional<NoteModel>& currentNote() const { return _currentNote; }
    const std::optional<QVariantMap>& currentPdf() const { return _currentPdf; }
    const std::optional<QJsonArray>& liveNoteContent() const { return _liveNoteContent; }
    const QList<NoteModel>& linkedNotes() const { return _linkedNotes; }
    const QList<CanvasModel>& linkedCanvases() const { return _linkedCanvases; }
    bool isResponseComplete() const { return _isResponseComplete; }
    bool isGeneratingMindmap() const { return _isGeneratingMindmap; }
    std::shared_ptr<norv::llm::ConversationBufferMemory> memory() const { return _memory; }
    // Settles when the start-up chain (context, then chat model) has run.
    bool isStarted() const { return started_; }
    ChatInputWidget* inputBar() const { return input_; }
    ChatMessageList* messageList() const { return list_; }
    ModelDropdown* modelDropdown() const { return modelDropdown_; }
    QToolButton* newChatButton() const { return newChat_; }
    QToolButton* historyButton() const { return history_; }
    QWidget* emptyState() const { return empty_; }
    // The source buttons under an answer, in their order.
    QList<SourcePill> sourcePills(const ChatEntry& entry) const;

    // --- Context (note_chat_panel_context.cpp) ---
    QString _getContextDisplayName() const;
    bool _isPdfContext() const;
    QCoro::Task<void> _loadCurrentContext();
    QCoro::Task<void> _loadLinkedNotesFromCurrentNote();
    QCoro::Task<void> _loadLinkedCanvasesFromCurrentNote();
    QCoro::Task<void> _initializeChat();
    // The model picked in the header: the latest choice wins; a failed one leaves the model that answers
    // selected and says so.
    QCoro::Task<void> _changeModel(QString modelName);
    void _setBasicContext();
    QString basicContextText() const;
    QString _extractPlainTextFromNote() const;
    QCoro::Task<void> _handleContextChanged();
    QCoro::Task<void> _updateContextInMemory();

    // --- Questions (note_chat_panel_pipeline.cpp) ---
    QCoro::Task<void> _onSubmitted(QString text);

    // --- Rooms (note_chat_panel_rooms.cpp) ---
    QWidget* _showChatRoomListDialog();
    QCoro::Task<void> _selectExistingChatRoom(QString chatId);
    QCoro::Task<void> _startNewChat();
    // Rebuilds the memory from the open room's stored rows, basic context first; throws when they cannot
    // be read (the memory is then untouched).
    QCoro::Task<void> _preserveMemoryOnModeSwitch();

    // --- Controls (note_chat_panel.cpp) ---
    QCoro::Task<void> _toggleWebSearchMode();
    QCoro::Task<void> _toggleNoteSearchMode();
    QCoro::Task<void> _toggleSpaceSearchMode();
    void _toggleSearchAllNotes();
    QCoro::Task<void> _showAnswerAsMindmap(int row);
    void copyAnswer(int row);

    // --- Source dialogs (note_chat_dialogs.cpp) ---
    QWidget* _showPdfChunksDialog(const QList<QJsonObject>& chunks);
    QWidget* _showUrlSourcesDialog(const ChatResponse& links);
    QWidget* _showNoteReferencesDialog(const ChatResponseWithNotes& notes);
    QWidget* _showLinkedNotesDialog();
    QWidget* _showCanvasReferencesDialog();

signals:
    // The start-up chain, a context change, a question or a room change has ended.
    void contextSettled();
    void questionEnded();
    void roomChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class Path { Web, Note, Space, Pdf, General };

    void buildView();
    void refresh();
    void refreshInput();
    std::optional<AuthUser> signedInUser() const;
    void showMessage(const QString& text, bool error, int milliseconds = 4000);
    QCoro::Task<void> start();
    QCoro::Task<void> initializeChatFor(QString modelName);
    QCoro::Task<void> loadNoteContext(quint64 serial);
    QCoro::Task<void> loadPdfContext(quint64 serial);
    bool superseded(quint64 serial) const { return serial != contextSerial_; }
    QCoro::Task<void> refreshNoteContext();

    // Each answers into the last entry; false when the answer failed and its failure is already shown.
    QCoro::Task<bool> answerOnWeb(QString question, QString chatId, AuthUser user);
    QCoro::Task<bool> answerFromNotes(QString question, AuthUser user);
    QCoro::Task<bool> answerFromSpaces(QString question, AuthUser user);
    QCoro::Task<bool> answerFromPdf(QString question);
    QCoro::Task<bool> answerInGeneral(QString question);
    // The question after the memory's history and an optional system prompt, streamed into the last entry
    // (decorated with its sources), then remembered.
    QCoro::Task<void> answerWithHistory(QString question,
                                        std::shared_ptr<norv::llm::ConversationBufferMemory> memory,
                                        std::optional<QString> systemPrompt,
                                        std::function<void(ChatEntry&)> decorate);
    // Empties the memory down to the basic context, then the stored exchanges after it.
    void refillMemory(const QList<chat_restore::Exchange>& exchanges);
    // Awaits _preserveMemoryOnModeSwitch; false when the stored messages could not be read, or the panel
    // has gone.
    QCoro::Task<bool> rebuildMemoryForSwitch();
    enum class SourceKind { LinkedNotes, Notes, Urls, Chunks, LinkedCanvases };
    void openSource(int row, int pill);
    ChatInputWidget::Options inputOptions();
    void openNotePreview(const NoteReference& note, QWidget* over);

    NoteChatServices services_;
    std::optional<QString> noteId_;
    std::optional<QString> pdfId_;

    // Conversation
    ChatMessageModel* _chatHistory;
    std::shared_ptr<norv::llm::ChatModel> _chat;
    std::shared_ptr<norv::llm::ConversationBufferMemory> _memory;
    std::optional<QString> _currentChatId;
    QString _selectedModel = QStringLiteral("Qwen3");
    ModelChoice modelChoice_;
    ChatService _chatService;
    // The answer in progress and the conversation shown (new chat, a room opened): an answer that finds it
    // moved on stops writing onto the screen.
    ChatAnswer* answer_;

    // Answer mode
    bool _isWebSearchMode = true;
    bool _isNoteSearchMode = false;
    bool _isSpaceSearchMode = false;
    bool _searchAllNotes = true;
    QStringList _activeSpaceIds;

    // Context
    note_chat::ContextType _contextType = note_chat::ContextType::none;
    std::optional<NoteModel> _currentNote;
    std::optional<QVariantMap> _currentPdf;
    std::optional<QJsonArray> _liveNoteContent;
    QList<CanvasModel> _linkedCanvases;
    // The summary of each linked drawing, in the order of _linkedCanvases; made on the pool as they are read.
    QStringList linkedSummaries_;
    QList<NoteModel> _linkedNotes;
    // Counts context changes: a load or rebuild that finds it moved on writes nothing.
    quint64 contextSerial_ = 0;
    bool started_ = false;

    // Answer progress
    bool _isResponseComplete = true;
    bool _showProgress = false;
    std::optional<ProgressInfo> _currentProgress;

    bool _isGeneratingMindmap = false;
    std::pair<qsizetype, qsizetype> linkedCounts_{-1, -1};

    // Views
    ModelDropdown* modelDropdown_ = nullptr;
    QToolButton* newChat_ = nullptr;
    QToolButton* history_ = nullptr;
    QWidget* area_ = nullptr;
    QWidget* empty_ = nullptr;
    ChatMessageList* list_ = nullptr;
    ChatInputWidget* input_ = nullptr;
};

}  // namespace app
