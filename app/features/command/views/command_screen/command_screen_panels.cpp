/*
 * Switches space mode on and off and decides which panels stand beside the conversation. The
 * methods here change mode and visibility flags first, then call refreshPanels, which turns those
 * flags into slot contents and widths. The panels themselves come from callbacks in panels_, and a
 * panel whose callback is absent is not shown. Code that resumes after an await, or is called back
 * by a panel, checks a guarded pointer to the screen before touching it.
 */
#include "app/common/services/web_content_notifier.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/command/views/chat/chat_message_model.h"
#include "app/features/command/views/command_screen/command_screen.h"
#include "platform/state/errors.h"

namespace app {

namespace {

// The URL and note slots are either this wide or 0, and switch without animation.
constexpr int kSourcePanelWidth = 300;

}  // namespace

QWidget* CommandScreen::urlPanel() const {
    return urlSlot_->content();
}

QWidget* CommandScreen::notePanel() const {
    return noteSlot_->content();
}

QCoro::Task<bool> CommandScreen::preserveMemoryOrSay() {
    QPointer<CommandScreen> self(this);
    try {
        auto preserving = _preserveMemoryOnModeSwitch();
        co_await preserving;
    } catch (...) {
        // The stored messages could not be read: the mode stays as it was.
        if (self) showError(QStringLiteral("Error: ") + norv::describeError(std::current_exception()));
        co_return false;
    }
    // True also means the screen still exists, so a caller may use its members right after
    // awaiting this.
    co_return bool(self);
}

// The memory is rebuilt before either direction of the switch, and a failure there leaves the mode
// unchanged. Turning space mode off keeps _activeSpaceIds and does not turn web or note mode back
// on.
QCoro::Task<void> CommandScreen::_toggleSpaceSearch() {
    QPointer<CommandScreen> self(this);
    auto preserving = preserveMemoryOrSay();
    if (!co_await preserving) co_return;
    if (_isSpaceSearchMode) {
        _isSpaceSearchMode = false;
        _showSpaceFilesPanel = false;
        _updateWebContentPanelVisibility();
        norv::container().notifier(webContentProvider).clearWebContents();
        // Needed even after the visibility update, which returns early when the web content panel
        // does not change; the space files slot must still be emptied and the watch on the spaces
        // dropped.
        refreshPanels();
        refreshInput();
        co_return;
    }
    auto selecting = _showSpaceSelectionDialog();
    if (co_await selecting && self) _updateWebContentPanelVisibility();
}

QCoro::Task<void> CommandScreen::_showSpaceDialog() {
    QPointer<CommandScreen> self(this);
    auto preserving = preserveMemoryOrSay();
    if (!co_await preserving || !self) co_return;
    auto selecting = _showSpaceSelectionDialog();
    if (co_await selecting && self) _updateWebContentPanelVisibility();
}

// Returns true only when a non-empty choice was applied. Without a picker callback, or once the
// screen has gone, nothing changes and the result is false.
QCoro::Task<bool> CommandScreen::_showSpaceSelectionDialog() {
    if (!panels_.pickSpaces) co_return false;
    QPointer<CommandScreen> self(this);
    auto picking = panels_.pickSpaces(this);
    const std::optional<QStringList> ids = co_await picking;
    // Dismissed, or nothing ticked: the earlier selection and modes stay.
    if (!self || !ids || ids->isEmpty()) co_return false;
    // The choice and all flags are set together before any refresh, so no panel is built from a
    // half-switched mode. The URL and note data stay stored; only their panels are hidden.
    _activeSpaceIds = *ids;
    _isSpaceSearchMode = true;
    _showSpaceFilesPanel = true;
    _isWebSearchMode = false;
    _isNoteSearchMode = false;
    _showUrlPanel = false;
    _showNotePanel = false;
    _showWebContentPanel = false;
    // This also starts following the chosen spaces, since refreshPanels calls followChosenSpaces.
    refreshPanels();
    refreshInput();
    showSnackBar(this, QString::number(ids->size()) + QStringLiteral("개의 Space가 선택되었습니다"));
    co_return true;
}

// Runs on every panel refresh, so it must be repeatable: an existing watch is kept. The watch is
// not tied to particular ids, because its callback compares with _activeSpaceIds as it stands
// then; a new choice therefore needs no new watch.
void CommandScreen::followChosenSpaces() {
    if (!_isSpaceSearchMode) {
        delete spacesWatch_;
        return;
    }
    if (spacesWatch_ || !panels_.watchSpaces) return;
    QPointer<CommandScreen> self(this);
    spacesWatch_ = panels_.watchSpaces(this, [self](const QStringList& listed) {
        if (self) self->forgetDeletedSpaces(listed);
    });
}

// Only removes, never adds: with a, b and c chosen and a, c and d listed, a and c remain in their
// order. An empty list drops every space and so ends space mode.
void CommandScreen::forgetDeletedSpaces(const QStringList& listed) {
    if (!_isSpaceSearchMode) return;
    QStringList kept = _activeSpaceIds;
    kept.removeIf([&](const QString& id) { return !listed.contains(id); });
    // Most list changes may not touch the choice; leaving here spares a rebuild of the space files
    // panel.
    if (kept == _activeSpaceIds) return;
    _activeSpaceIds = kept;
    if (kept.isEmpty()) {
        // Nothing left to search: the screen leaves space mode as its icon would.
        _isSpaceSearchMode = false;
        _showSpaceFilesPanel = false;
        _updateWebContentPanelVisibility();
    }
    refreshPanels();
    refreshInput();
}

// The web content panel shows only when web and space mode are both off and neither source panel
// is open. With note mode on and a URL panel open, urlShown is true and the panel hides; without
// the URL panel it shows. A source flag counts only together with its data.
void CommandScreen::_updateWebContentPanelVisibility() {
    const bool urlShown = _showUrlPanel && _currentUrlData;
    const bool noteShown = _showNotePanel && _currentNoteData;
    const bool shown = !_isWebSearchMode && !_isSpaceSearchMode && !urlShown && !noteShown;
    // No refresh happens when the result is unchanged, so callers that altered other flags must
    // call refreshPanels themselves.
    if (shown == _showWebContentPanel) return;
    _showWebContentPanel = shown;
    refreshPanels();
}

// The URL, note and space files panels exclude each other, so opening one clears the flags of the
// other two. Space mode and its chosen ids are left as they are.
void CommandScreen::openUrlPanel(const ChatResponse& links) {
    _currentUrlData = links;
    _showUrlPanel = true;
    _showNotePanel = false;
    _showSpaceFilesPanel = false;
    // Built for these links, even when a panel for others is shown.
    urlSlot_->setContent(nullptr);
    refreshPanels();
    _updateWebContentPanelVisibility();
}

void CommandScreen::openNotePanel(const ChatResponseWithNotes& notes) {
    _currentNoteData = notes;
    _showNotePanel = true;
    _showUrlPanel = false;
    _showSpaceFilesPanel = false;
    // refreshPanels builds a note panel only into an empty slot; without this, a panel already
    // open would keep showing the previous answer's notes.
    noteSlot_->setContent(nullptr);
    refreshPanels();
    _updateWebContentPanelVisibility();
}

// Brings all four slots in line with the flags and can be called repeatedly: a panel that is still
// wanted is kept, one no longer wanted is removed and its slot narrowed. `animated` affects only
// the space files and web content slots.
void CommandScreen::refreshPanels(bool animated) {
    // The slots are null until the view is built, so an earlier call does nothing.
    if (!urlSlot_) return;
    followChosenSpaces();
    const int window = this->window() ? this->window()->width() : width();
    QPointer<CommandScreen> self(this);

    const bool url = _showUrlPanel && _currentUrlData && panels_.urlReferences;
    if (!url) {
        urlSlot_->setContent(nullptr);
    } else if (!urlSlot_->content()) {
        urlSlot_->setContent(panels_.urlReferences(*_currentUrlData, [self] {
            if (!self) return;
            self->_showUrlPanel = false;
            self->refreshPanels();
        }));
    }
    urlSlot_->setTargetWidth(url ? kSourcePanelWidth : 0, false);

    const bool note = _showNotePanel && _currentNoteData && panels_.noteReferences;
    if (!note) {
        noteSlot_->setContent(nullptr);
    } else if (!noteSlot_->content()) {
        noteSlot_->setContent(panels_.noteReferences(_currentNoteData->notes, [self] {
            if (!self) return;
            self->_showNotePanel = false;
            self->refreshPanels();
        }));
    }
    noteSlot_->setTargetWidth(note ? kSourcePanelWidth : 0, false);

    // A side panel is built again only for other spaces; collapsing keeps it, with its lists and selection.
    const bool spaceFiles = _showSpaceFilesPanel && !_activeSpaceIds.isEmpty() && panels_.spaceFiles;
    if (!spaceFiles) {
        spaceFilesSlot_->setContent(nullptr);
        // Cleared with the panel, so the recorded ids never describe a panel that is gone.
        spaceFilesIds_.clear();
    } else if (!spaceFilesSlot_->content() || spaceFilesIds_ != _activeSpaceIds) {
        // The comparison above is sensitive to order, so the same spaces chosen in another order
        // also rebuild the panel.
        spaceFilesIds_ = _activeSpaceIds;
        spaceFilesSlot_->setContent(panels_.spaceFiles(_activeSpaceIds, _isSpaceFilesPanelCollapsed, [self] {
            if (!self) return;
            // The collapsed state lives in the screen, not in the panel, so a panel built later
            // starts as the last one was left. The refresh then takes the setCollapsed branch
            // instead of building anew.
            self->_isSpaceFilesPanelCollapsed = !self->_isSpaceFilesPanelCollapsed;
            self->refreshPanels();
        }));
    } else if (panels_.setCollapsed) {
        panels_.setCollapsed(spaceFilesSlot_->content(), _isSpaceFilesPanelCollapsed);
    }
    spaceFilesSlot_->setTargetWidth(sideSlotWidth(window, spaceFiles, _isSpaceFilesPanelCollapsed), animated);

    const bool webContent = _showWebContentPanel && panels_.webContent;
    if (!webContent) {
        webContentSlot_->setContent(nullptr);
    } else if (!webContentSlot_->content()) {
        webContentSlot_->setContent(panels_.webContent(_isWebContentPanelCollapsed, [self] {
            if (!self) return;
            self->_isWebContentPanelCollapsed = !self->_isWebContentPanelCollapsed;
            self->refreshPanels();
        }));
    } else if (panels_.setCollapsed) {
        panels_.setCollapsed(webContentSlot_->content(), _isWebContentPanelCollapsed);
    }
    webContentSlot_->setTargetWidth(sideSlotWidth(window, webContent, _isWebContentPanelCollapsed), animated);
    // Comes last, once every slot has its new target width.
    placeInput();
}

}  // namespace app
