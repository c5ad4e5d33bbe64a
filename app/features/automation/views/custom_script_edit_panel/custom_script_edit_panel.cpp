/*
 * A side panel that edits one script as a list of Python cells, runs them and saves them to a
 * scenario node or the cloud. The cells_ list is the state and the cards are its view: a method
 * changes cells_ or a flag, then calls redraw(), which matches cards to cells by pointer and
 * refreshes them. The constructor builds the widgets and the session object, but the session is
 * started only when the panel is first shown. Steps that wait hold a weak copy of alive_ and check
 * it before touching the panel again, since the panel may be gone by then.
 */
#include "app/features/automation/views/custom_script_edit_panel/custom_script_edit_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/custom_loading_indicator.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/services/cell_run_rules.h"
#include "app/features/automation/services/detached_execution.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/view_models/custom_script_view_model.h"
#include "app/features/automation/views/current_user.h"
#include "app/features/automation/views/custom_script_edit_panel/code_cell_card.h"
#include "app/features/automation/views/custom_script_edit_panel/code_editor.h"
#include "app/features/automation/views/library_icons.h"
#include "app/features/automation/views/new_scenario_screen/new_scenario_screen.h"
#include "app/features/automation/views/script_assistant/enhanced_chat_drawer.h"
#include "app/features/automation/views/script_save_dialog.h"
#include "platform/async/await.h"
#include "platform/state/provider_container.h"

namespace app {

namespace {

// Shared by the panel's and the cell list's style sheets, so that both areas show the same colour.
constexpr QColor kPanelBackground{0x1F, 0x1F, 0x1F};

// The 4 px strip before the assistant drawer; a horizontal drag on it resizes the drawer.
class DrawerHandle : public QWidget {
public:
    // The callback gets the distance moved since the previous mouse event, not since the press, so
    // the receiver has to add the steps up itself.
    DrawerHandle(std::function<void(double)> dragged, QWidget* parent)
        : QWidget(parent), dragged_(std::move(dragged)) {
        setFixedWidth(4);
        setCursor(Qt::SplitHCursor);
        // A style sheet background on a QWidget subclass is painted only with this attribute set.
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("background: #3a3a3a;"));
    }

protected:
    // Global coordinates are needed because the handle itself moves as the drawer changes width; a
    // position relative to the handle would shift under a pointer that stands still.
    void mousePressEvent(QMouseEvent* event) override { last_ = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        const double x = event->globalPosition().x();
        // A press at 900 followed by moves to 910 and 905 reports +10 and then -5. Since last_
        // advances even when the receiver has reached a limit, the drawer follows again as soon as
        // the pointer turns back.
        dragged_(x - last_);
        last_ = x;
    }

private:
    std::function<void(double)> dragged_;
    double last_ = 0;
};

QPushButton* panelButton(QWidget* parent, const QString& text, const QString& background) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: "
                       "6px; padding: 7px 14px; } QPushButton:disabled { background: #555; "
                       "color: #aaa; }")
            .arg(background));
    return button;
}

}  // namespace

// The work sits in the initialiser of a local static, which C++ runs once even if this is called
// again. The factory has to be set before the scenario screen asks for a cell editor.
void CustomScriptEditPanel::registerWithScenarioScreen() {
    static const bool registered = [] {
        loadCodeFont();
        NewScenarioScreen::setCustomScriptPanelFactory([](ScriptNodePtr node,
                                                          std::function<void(ScriptNodePtr)> onSaved,
                                                          std::function<void()> onClose) {
            // Created without a parent, so whoever called the factory has to place the panel and
            // see to its deletion.
            return new CustomScriptEditPanel(std::move(node), std::move(onSaved), std::move(onClose));
        });
        return true;
    }();
    (void)registered;
}

// Both callbacks must be set, as they are called without a check and an empty std::function
// throws. The script node may be null, which means a new script: titles, button text and the
// default name depend on it. The session is only constructed here; showEvent() starts it.
CustomScriptEditPanel::CustomScriptEditPanel(ScriptNodePtr scriptNode,
                                             std::function<void(ScriptNodePtr)> onSave,
                                             std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      scriptNode_(std::move(scriptNode)),
      onSave_(std::move(onSave)),
      onClose_(std::move(onClose)),
      session_(std::make_unique<norv::python::PythonSession>(sessionOptions())),
      results_(new ExecutionResultStream) {
    setObjectName(QStringLiteral("customScriptEditPanel"));
    setAttribute(Qt::WA_StyledBackground);
    // A session whose process ended (the code called exit(), the interpreter crashed, a time-out stopped
    // it) is no longer active: the badge says so and the next run starts a new one.
    connect(session_.get(), &norv::python::PythonSession::readyChanged, this, [this](bool ready) {
        // Only the loss of an active session is handled here. A session becoming ready does not
        // set the flag in this handler, and an end that finds the flag already false needs no new
        // drawing.
        if (ready || !isSessionActive_) return;
        isSessionActive_ = false;
        redraw();
    });
    // The object name limits the background to the panel itself, while the QLabel rule also
    // reaches the labels inside it.
    setStyleSheet(QStringLiteral("#customScriptEditPanel { background: %1; } QLabel { color: #e0e0e0; }")
                      .arg(kPanelBackground.name()));

    // The cells, from the node's texts and modes; a cell naming a graphical toolkit runs as a process.
    if (scriptNode_ && !scriptNode_->customScriptCells.isEmpty()) {
        for (qsizetype i = 0; i < scriptNode_->customScriptCells.size(); ++i) {
            const QString& code = scriptNode_->customScriptCells[i];
            // value(i) gives an empty string when there are fewer stored modes than cells, so a
            // short list is never read past its end.
            PythonExecutionMode mode =
                pythonExecutionModeFromStorage(scriptNode_->customScriptExecutionModes.value(i));
            // Only Inline is replaced; a cell stored with another mode keeps it even if its code
            // is graphical.
            if (mode == PythonExecutionMode::Inline && isGraphicalWorkload(code))
                mode = PythonExecutionMode::Subprocess;
            cells_.append(std::make_shared<CodeCell>(code, mode));
        }
    } else {
        // The panel starts with at least one cell, and deleteCell() refuses to remove the last
        // one.
        cells_.append(std::make_shared<CodeCell>());
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* content = new QWidget(this);
    // The stretch of 1 gives the cells all the width that the handle and the fixed-width drawer
    // leave. toggleChatDrawer() appends the drawer to this row, so it lands to the right of the
    // handle.
    row->addWidget(content, 1);
    handle_ = new DrawerHandle([this](double dx) { dragChatDrawerHandle(dx); }, this);
    handle_->hide();
    row->addWidget(handle_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(10);
    column->addWidget(buildHeader());

    auto* nameLabel = new QLabel(QStringLiteral("Script Name"), this);
    name_ = new QLineEdit(scriptNode_ ? scriptNode_->name : QStringLiteral("Custom Script"), this);
    name_->setStyleSheet(
        QStringLiteral("QLineEdit { background: #2b2b2b; color: white; border: 1px solid #555; "
                       "border-radius: 6px; padding: 6px; }"));
    column->addWidget(nameLabel);
    column->addWidget(name_);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    list_ = new QWidget(scroll);
    list_->setObjectName(QStringLiteral("cellList"));
    list_->setStyleSheet(QStringLiteral("#cellList { background: %1; }").arg(kPanelBackground.name()));
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 4, 0);
    listLayout_->setSpacing(12);
    // The stretch stays last and pushes the cards to the top. redraw() inserts cards in front of
    // it, which makes a card's layout position equal to its cell's index.
    listLayout_->addStretch(1);
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);
    // A child of the list but in no layout, so showDropMark() can place it freely between the
    // cards.
    dropMark_ = new QWidget(list_);
    dropMark_->setStyleSheet(QStringLiteral("background: %1;").arg(theme::css(theme::color::lightBlue)));
    dropMark_->hide();

    column->addWidget(buildBottom());
    // Must come after all the building above, because it writes to the badge, the cloud button and
    // the list layout.
    redraw();
}

CustomScriptEditPanel::~CustomScriptEditPanel() {
    // From here no pending step touches the panel; the session's process and every detached run are
    // stopped (SIGTERM, SIGKILL 5 s later), the runs' folders going when their processes end.
    alive_.reset();
    // alive_ is reset before this so that any redraw(), raise() or message() reached while runs
    // are being stopped returns at once.
    stopAllDetachedRuns();
    // The stream was created without a parent, so Qt does not delete it with the panel.
    delete results_;
}

// Static because the constructor's initialiser list calls it before the panel's later members
// exist.
norv::python::SessionOptions CustomScriptEditPanel::sessionOptions() {
    norv::python::SessionOptions options;
    options.timeoutText = QStringLiteral("Execution timeout");
    options.logName = QStringLiteral("Python");
    return options;
}

QWidget* CustomScriptEditPanel::buildHeader() {
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(header);
    icon->setPixmap(library_icons::code(theme::color::lightBlue).pixmap(22, 22));
    title_ = new QLabel(
        scriptNode_ ? QStringLiteral("Edit Python Script") : QStringLiteral("Create Python Script"), header);
    title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: white;"));
    badge_ = new QLabel(header);
    close_ = new QToolButton(header);
    close_->setIcon(library_icons::close(theme::color::grey400));
    close_->setToolTip(QStringLiteral("Close Panel"));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, [this] { onClose_(); });
    assistant_ = new QToolButton(header);
    assistant_->setIcon(library_icons::code(theme::color::lightBlue));
    assistant_->setToolTip(QStringLiteral("AI Assistant"));
    assistant_->setAutoRaise(true);
    connect(assistant_, &QToolButton::clicked, this, &CustomScriptEditPanel::toggleChatDrawer);
    row->addWidget(icon);
    row->addWidget(title_);
    row->addWidget(badge_);
    row->addStretch(1);
    row->addWidget(assistant_);
    row->addWidget(close_);
    return header;
}

QWidget* CustomScriptEditPanel::buildBottom() {
    auto* bottom = new QWidget(this);
    auto* column = new QVBoxLayout(bottom);
    column->setContentsMargins(0, 0, 0, 0);
    auto* runs = new QHBoxLayout;
    runs->addStretch(1);
    auto* add = panelButton(bottom, QStringLiteral("Add Cell"), QStringLiteral("#455a64"));
    auto* runAll = panelButton(bottom, QStringLiteral("Run All"), theme::css(theme::color::green));
    auto* restart = panelButton(bottom, QStringLiteral("Restart"), QStringLiteral("#ef6c00"));
    for (QPushButton* button : {add, runAll, restart}) runs->addWidget(button);
    runs->addStretch(1);
    column->addLayout(runs);
    auto* saves = new QHBoxLayout;
    saveToCloud_ = panelButton(bottom, QStringLiteral("Save to Cloud"), QStringLiteral("#1565c0"));
    saveToCloud_->setIcon(library_icons::download(theme::color::white));
    auto* cancel = panelButton(bottom, QStringLiteral("Cancel"), QStringLiteral("#616161"));
    auto* save = panelButton(bottom, scriptNode_ ? QStringLiteral("Update") : QStringLiteral("Save"),
                             theme::css(theme::color::blue));
    saves->addWidget(saveToCloud_);
    saves->addStretch(1);
    saves->addWidget(cancel);
    saves->addWidget(save);
    column->addLayout(saves);
    // The list that button() searches; a new bottom button has to be added here to be found by its
    // text.
    buttons_ = {add, runAll, restart, saveToCloud_, cancel, save};

    connect(add, &QPushButton::clicked, this, &CustomScriptEditPanel::addCell);
    // The returned task is dropped on purpose: a QCoro task starts running when it is called and
    // carries on after its Task object is gone. The same holds for the restart and cloud buttons.
    connect(runAll, &QPushButton::clicked, this, [this] { runAllCells(); });
    connect(restart, &QPushButton::clicked, this, [this] { restartSession(); });
    connect(saveToCloud_, &QPushButton::clicked, this, [this] { saveToCloud(); });
    connect(cancel, &QPushButton::clicked, this, [this] { onClose_(); });
    connect(save, &QPushButton::clicked, this, &CustomScriptEditPanel::saveToNode);
    return bottom;
}

// The accessible name is compared as well, so a button whose visible text has been replaced can
// still be found if it carries one. The first match wins, and an unknown text gives null.
QPushButton* CustomScriptEditPanel::button(const QString& text) const {
    for (QPushButton* button : buttons_)
        if (button->text() == text || button->accessibleName() == text) return button;
    return nullptr;
}

// Serves both the header button and the drawer's own close callback. Each opening builds a new
// drawer, which takes the width last set by dragging; the handle shows only with the drawer, and
// the header button only without it.
void CustomScriptEditPanel::toggleChatDrawer() {
    _isChatDrawerOpen = !_isChatDrawerOpen;
    if (_isChatDrawerOpen) {
        drawer_ = new EnhancedChatDrawer(this, [this] { toggleChatDrawer(); });
        drawer_->setParent(this);
        layout()->addWidget(drawer_);
        drawer_->setFixedWidth(int(_chatDrawerWidth));
        drawer_->show();
    } else if (drawer_) {
        // Closed from its own button, the drawer goes once that press has returned.
        drawer_->hide();
        drawer_->deleteLater();
        // Cleared at once although the widget lives until the event loop deletes it, so
        // chatDrawer() and a later drag no longer reach it.
        drawer_ = nullptr;
    }
    handle_->setVisible(_isChatDrawerOpen);
    assistant_->setVisible(!_isChatDrawerOpen);
}

// The limit jumps instead of growing evenly: a window 900 wide gives 315, while one 1200 wide
// gives 420, which exceeds 350 and so becomes 450.
double CustomScriptEditPanel::chatDrawerMaxWidth() const {
    const double product = (window() ? window()->width() : width()) * 0.35;
    return product > 350 ? 450 : product;
}

// The drawer lies to the right of the handle, so a move to the right narrows it: from 300, a dx of
// -40 gives 340 if the limit allows. In a window 800 wide the limit is 280, and raising it to 300
// pins the width there; std::clamp needs an upper bound not below the lower one.
void CustomScriptEditPanel::dragChatDrawerHandle(double dx) {
    // Below the smallest width the limit is the smallest width.
    _chatDrawerWidth = std::clamp(_chatDrawerWidth - dx, 300.0, std::max(300.0, chatDrawerMaxWidth()));
    if (drawer_) drawer_->setFixedWidth(int(_chatDrawerWidth));
}

// After redraw() the cards stand in the same order as cells_, so the index names the cell in that
// place. An index out of range gives null.
CodeCellCard* CustomScriptEditPanel::card(int index) const {
    return index >= 0 && index < cards_.size() ? cards_[index] : nullptr;
}

void CustomScriptEditPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A panel that is hidden and shown again keeps its session; only the first show starts one.
    if (started_) return;
    started_ = true;
    // The shared environment is prepared and the session started; neither is awaited here.
    const std::weak_ptr<int> alive = alive_;
    // The values are passed as parameters, not captured, because a coroutine copies its parameters
    // into its own frame, whereas captures would live in this temporary lambda and be gone after
    // the first suspension.
    [](std::weak_ptr<int> alive, CustomScriptEditPanel* panel) -> QCoro::Task<> {
        try {
            auto preparing = VirtualEnvironmentManager::instance().getPythonPath();
            co_await preparing;
        } catch (const std::exception& error) {
            // A failure here is only logged; the session start below is still tried.
            printLine(QStringLiteral("Failed to prepare the Python environment: ") +
                      QString::fromUtf8(error.what()));
        }
        // The panel pointer may dangle after the wait, so this check has to come before its first
        // use.
        if (alive.expired()) co_return;
        auto starting = panel->startSession();
        co_await starting;
    }(alive, this);
}

// Every change to the cells or flags ends here. The guard covers calls that arrive while the
// destructor runs.
void CustomScriptEditPanel::redraw() {
    if (!alive_) return;
    badge_->setText(isSessionActive_ ? QStringLiteral("Active") : QStringLiteral("Inactive"));
    badge_->setStyleSheet(
        QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 2px 8px; "
                       "font-size: 11px;")
            .arg(theme::css(isSessionActive_ ? theme::color::green : theme::color::red)));
    saveToCloud_->setEnabled(!isSaving_);
    setButtonBusy(saveToCloud_, isSaving_, QStringLiteral("Save to Cloud"), QStringLiteral("Saving..."), 14,
                  theme::color::white);

    // One card per cell, in the cells' order; cards of cells that are gone go with them.
    QList<CodeCellCard*> ordered;
    // A cell that already has a card gets the same one back, so moving or adding cells does not
    // rebuild the others.
    for (const CodeCellPtr& cell : cells_) ordered.append(cardFor(cell));
    // Deletion is deferred because the redraw may have been set off by a signal of this very card,
    // as with its delete request.
    for (CodeCellCard* card : std::as_const(cards_))
        if (!ordered.contains(card)) card->deleteLater();
    cards_ = ordered;
    for (int i = 0; i < cards_.size(); ++i) {
        // After deleting A from A, B the layout still holds both, so B sits at 1 instead of 0 and
        // is moved to the front; A drops out when it is really deleted.
        if (listLayout_->indexOf(cards_[i]) != i) {
            listLayout_->removeWidget(cards_[i]);
            listLayout_->insertWidget(i, cards_[i]);
        }
        cards_[i]->show();
        // The second argument follows the same limit as deleteCell(). A process still starting
        // counts as running, so that it can be stopped from the card.
        cards_[i]->refresh(i, cells_.size() >= 2,
                           hasDetachedRun(cells_[i]) || isStartingDetachedRun(cells_[i]));
    }
}

CodeCellCard* CustomScriptEditPanel::cardFor(const CodeCellPtr& cell) {
    for (CodeCellCard* card : std::as_const(cards_))
        if (card->cell() == cell) return card;
    auto* card = new CodeCellCard(cell, list_);
    // The raw pointer is only compared, never dereferenced, so the lookup is harmless to a cell
    // that has left the list.
    const CodeCell* key = cell.get();
    // The index is looked up when a signal arrives, because cells may have been added, moved or
    // deleted since the card was made.
    const auto indexOfCard = [this, key] {
        for (int i = 0; i < cells_.size(); ++i)
            if (cells_[i].get() == key) return i;
        // deleteCell() and setCellMode() ignore this value, as does the stop handler below.
        return -1;
    };
    connect(card, &CodeCellCard::runRequested, this, [this, indexOfCard] { runCell(indexOfCard()); });
    connect(card, &CodeCellCard::stopRequested, this, [this, indexOfCard] {
        const int index = indexOfCard();
        if (index < 0) return;
        // A process still starting is stopped once it has started, never by restarting the session.
        if (hasDetachedRun(cells_[index]) || isStartingDetachedRun(cells_[index]))
            stopDetachedRun(cells_[index]);
        else
            stopInlineRun(index);
    });
    connect(card, &CodeCellCard::deleteRequested, this, [this, indexOfCard] { deleteCell(indexOfCard()); });
    connect(card, &CodeCellCard::modeChosen, this,
            [this, indexOfCard](PythonExecutionMode mode) { setCellMode(indexOfCard(), mode); });
    connect(card->dragHandle(), &CellDragHandle::moved, this, &CustomScriptEditPanel::showDropMark);
    // This handler holds the shared pointer, so the cell lives at least as long as the connection.
    // dropCellAt() finds its current place from it.
    connect(card->dragHandle(), &CellDragHandle::dropped, this,
            [this, cell](QPoint at) { dropCellAt(cell, at); });
    return card;
}

// Compares pointers, so two cells with equal code stay distinct; gives -1 for a cell no longer in
// the list.
int CustomScriptEditPanel::indexOf(const CodeCellPtr& cell) const {
    return int(cells_.indexOf(cell));
}

// Hides QWidget::raise() within this class. The call on dropMark_ still reaches Qt's function,
// because that is a plain QWidget.
void CustomScriptEditPanel::raise(int cellIndex, std::optional<QString> error) {
    if (!alive_) return;
    emit results_->raised(ExecutionResult{cellIndex, std::move(error)});
}

void CustomScriptEditPanel::message(const QString& text, std::chrono::milliseconds duration,
                                    const QColor& colour) {
    // A message for a hidden panel is dropped, not kept for later.
    if (!alive_ || !isVisible()) return;
    showSnackBar(this, text, colour, duration);
}

// The assistant's hooks.

QStringList CustomScriptEditPanel::getCurrentCells() const {
    // Empty cells are included, so positions in this list are valid indexes for onUpdateCell() and
    // onExecuteCell().
    QStringList codes;
    for (const CodeCellPtr& cell : cells_) codes.append(cell->code);
    return codes;
}

void CustomScriptEditPanel::onCreateNewCell(const QString& code) {
    cells_.append(std::make_shared<CodeCell>(code));
    redraw();
}

void CustomScriptEditPanel::onUpdateCell(int index, const QString& code) {
    if (index < 0 || index >= cells_.size()) return;
    cells_[index]->code = code;
    // The old results belong to code that has just been replaced. The cell object and its
    // execution mode stay.
    cells_[index]->clearResults();
    redraw();
}

void CustomScriptEditPanel::onExecuteCell(int index) {
    if (index < 0 || index >= cells_.size()) return;
    // Does not wait for the run; the task goes on by itself after this returns.
    runCell(index);
}

// The cell list.

void CustomScriptEditPanel::addCell() {
    cells_.append(std::make_shared<CodeCell>());
    redraw();
}

void CustomScriptEditPanel::deleteCell(int index) {
    if (cells_.size() < 2 || index < 0 || index >= cells_.size()) return;
    // A copy of the shared pointer keeps the cell alive past its removal from the list. The run is
    // stopped first, while the cell is still listed.
    const CodeCellPtr cell = cells_[index];
    stopDetachedRun(cell);
    cells_.removeAt(index);
    redraw();
}

void CustomScriptEditPanel::reorderCells(int from, int to) {
    if (from < 0 || from >= cells_.size() || to < 0 || to > cells_.size()) return;
    // The target is counted before the cell is taken out, so a move down has to be shifted by one.
    // With A, B, C, D, moving 0 to 3 gives 2 after the shift: A leaves B, C, D and goes in at 2,
    // making B, C, A, D, with A just before D.
    if (from < to) --to;
    const CodeCellPtr cell = cells_.takeAt(from);
    cells_.insert(to, cell);
    // Results came from running in the former order, so all cells are cleared, not just the one
    // moved.
    for (const CodeCellPtr& each : cells_) each->clearResults();
    redraw();
    message(QStringLiteral("Cell order changed. Previous execution results cleared."),
            std::chrono::seconds(2), theme::color::grey800);
}

void CustomScriptEditPanel::setCellMode(int index, PythonExecutionMode mode) {
    if (index < 0 || index >= cells_.size()) return;
    // The mode is taken as given here, without the constructor's check for graphical code.
    cells_[index]->executionMode = mode;
    redraw();
}

// Gives 0 up to the number of cards, the latter meaning the end. With card middles at 50, 150 and
// 250, a y of 120 gives 1 and a y of 300 gives 3. Mapping to list_, the widget that scrolls, takes
// the scroll position into account.
int CustomScriptEditPanel::dropIndexAt(QPoint globalPosition) const {
    // The place before the first card whose middle lies below the pointer.
    const int y = list_->mapFromGlobal(globalPosition).y();
    int index = 0;
    for (CodeCellCard* card : cards_) {
        if (y < card->geometry().center().y()) break;
        ++index;
    }
    return index;
}

void CustomScriptEditPanel::showDropMark(QPoint globalPosition) {
    const int index = dropIndexAt(globalPosition);
    int y = 0;
    // The mark is centred in the gap above the card: with a spacing of 12 and a card top at 112, y
    // is 106 and the 3 px line covers 105 to 107.
    if (index < cards_.size())
        y = cards_[index]->geometry().top() - listLayout_->spacing() / 2;
    else if (!cards_.isEmpty())
        y = cards_.last()->geometry().bottom() + listLayout_->spacing() / 2;
    dropMark_->setGeometry(0, y - 1, list_->width(), 3);
    dropMark_->show();
    dropMark_->raise();
}

void CustomScriptEditPanel::dropCellAt(const CodeCellPtr& cell, QPoint globalPosition) {
    dropMark_->hide();
    // Looked up at the drop, as the list may have changed during the drag. For a cell at 1, both
    // target 1 (before itself) and target 2 (before its neighbour) mean its present place.
    const int from = indexOf(cell);
    const int to = dropIndexAt(globalPosition);
    // Let go where it was: nothing moves and no results are cleared.
    if (from < 0 || to == from || to == from + 1) return;
    reorderCells(from, to);
}

// Saves.

void CustomScriptEditPanel::saveToNode() {
    // With nothing but blank cells the panel closes as if cancelled, and the node is left
    // unchanged.
    bool anyCode = false;
    for (const CodeCellPtr& cell : cells_) anyCode = anyCode || !cell->code.trimmed().isEmpty();
    if (!anyCode) {
        onClose_();
        return;
    }
    // An existing node is changed in place and handed back as the same object; a new one is made
    // only when the panel was opened without a node.
    const ScriptNodePtr node = scriptNode_ ? scriptNode_ : ScriptNode::customScript(currentUserId());
    // Trimming serves only to detect a blank name; otherwise the text is stored as typed.
    node->name = name_->text().trimmed().isEmpty() ? QStringLiteral("Custom Script") : name_->text();
    QStringList codes;
    QStringList modes;
    // Blank cells are kept, so that codes and modes stay parallel lists, as the constructor reads
    // them by the same index.
    for (const CodeCellPtr& cell : cells_) {
        codes.append(cell->code);
        modes.append(pythonExecutionModeToStorage(cell->executionMode));
    }
    node->customScriptCells = codes;
    node->customScriptExecutionModes = modes;
    onSave_(node);
}

QCoro::Task<> CustomScriptEditPanel::saveToCloud() {
    const std::optional<QString> user = currentUserId();
    if (!user) {
        message(QStringLiteral("로그인이 필요합니다."), theme::size::snackBarDuration, theme::color::red);
        co_return;
    }
    // Collected before the dialog opens, so the code saved is that of the moment the button was
    // pressed. Unlike saveToNode(), this leaves blank cells out.
    QStringList codes;
    for (const CodeCellPtr& cell : cells_)
        if (!cell->code.trimmed().isEmpty()) codes.append(cell->code);
    if (codes.isEmpty()) {
        message(QStringLiteral("실행할 코드를 입력해주세요."), theme::size::snackBarDuration,
                theme::color::orange);
        co_return;
    }
    const bool isServerScript = scriptNode_ && scriptNode_->originalScriptId.has_value();
    const bool isOwner = scriptNode_ && scriptNode_->userId == user;
    const std::weak_ptr<int> alive = alive_;
    // Becomes null if the dialog is destroyed along with the panel during the wait.
    const QPointer<ScriptSaveDialog> dialog(
        new ScriptSaveDialog(name_->text(), isServerScript, isOwner, this));
    // Set up before the dialog opens, so the answer is already being awaited when it can first be
    // given.
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    const std::optional<int> code = co_await answering;
    std::optional<ScriptSaveResult> answer;
    // No code: the dialog is being destroyed (with this panel), and nothing of it may be read.
    if (code && dialog) {
        answer = dialog->result();
        dialog->deleteLater();
    }
    if (alive.expired() || !answer) co_return;
    // Set only once there is an answer; redraw() then disables the cloud button, which keeps a
    // second save from being started with it.
    isSaving_ = true;
    redraw();
    // A local copy keeps the node alive through the waits below, even if the panel is destroyed.
    const ScriptNodePtr node = scriptNode_;
    QString failure;
    try {
        auto& scripts = norv::container().notifier(customScriptViewModelProvider);
        std::optional<CustomScriptModel> saved;
        // Updating needs all three: the choice in the dialog, a script that already has a server
        // id, and the user owning it. The second condition also guards the dereference of
        // originalScriptId below. In any other case a new script is saved.
        if (answer->isUpdate && isServerScript && isOwner) {
            auto updating =
                scripts.updateCustomScript(codes, answer->description, answer->isPublic, answer->name,
                                           *node->originalScriptId, answer->shareLevel, *user);
            saved = co_await updating;
        } else {
            auto saving = scripts.saveCustomScript(codes, answer->description, answer->isPublic, answer->name,
                                                   answer->shareLevel, *user);
            saved = co_await saving;
        }
        // A missing result is turned into an exception so that it takes the same path as a failed
        // request.
        if (!saved) throw std::runtime_error("스크립트 저장에 실패했습니다.");
        if (!alive.expired())
            message(saved->name + QStringLiteral("이(가) 성공적으로 ") +
                        (answer->isUpdate ? QStringLiteral("업데이트") : QStringLiteral("저장")) +
                        QStringLiteral("되었습니다!"),
                    theme::size::snackBarDuration, theme::color::green);
    } catch (const std::exception& error) {
        failure = QStringLiteral("Exception: ") + QString::fromUtf8(error.what());
    }
    // The save may outlast the panel, so this stands before any further use of its members, on the
    // success and failure paths alike.
    if (alive.expired()) co_return;
    if (!failure.isEmpty())
        message(QStringLiteral("저장 중 오류가 발생했습니다: ") + failure, theme::size::snackBarDuration,
                theme::color::red);
    // Reached after success and after failure, so the cloud button always becomes usable again
    // while the panel lives.
    isSaving_ = false;
    redraw();
}

}  // namespace app
