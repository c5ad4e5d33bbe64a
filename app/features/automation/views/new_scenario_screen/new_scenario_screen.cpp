/*
 * Lets the user build a tree of script nodes, link them on a canvas and run them. Edits change the
 * nodes under `rootNode_` or the maps beside it and then call `redraw`, which derives the buttons,
 * the canvas and the layout from the members. The runner and the variables overlay work on the
 * Python session and variables controller owned here, so they have to go first. Dialogs, file
 * reading and the interpreter search are awaited in coroutines; those that use the screen after a
 * wait first check through a `QPointer` that it still exists.
 */
#include "app/features/automation/views/new_scenario_screen/new_scenario_screen.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/widgets/snack_bar.h"
#include "app/features/automation/services/cell_run_rules.h"
#include "app/features/automation/services/virtual_environment.h"
#include "app/features/automation/views/current_user.h"
#include "app/features/automation/views/new_scenario_screen/python_file_drop.h"
#include "app/features/automation/views/new_scenario_screen/scenario_edits.h"
#include "app/features/automation/views/server_script_browser_panel.h"
#include "app/features/automation/views/template_browser_dialog.h"
#include "app/features/automation/views/template_save_dialog.h"
#include "app/features/automation/views/unified_script_preview_dialog.h"
#include "platform/async/await.h"
#include "platform/async/background.h"
#include "platform/python/process_registry.h"

namespace app {

namespace {

// The least width of the editor panel while the window has room for it; `resizeCustomScriptPanel`
// lets the upper limit win when it has not.
constexpr double kPanelMinWidth = 900;
constexpr int kDragHandleWidth = 4;
constexpr int kBrowserWidth = 350;

// Kept inside a function, so it is constructed at first use whatever the start-up order of other
// static objects. One factory serves all screens.
CustomScriptPanelFactory& panelFactory() {
    static CustomScriptPanelFactory factory;
    return factory;
}

QPushButton* barButtonFor(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// The strip left of the editor panel that resizes it.
class PanelDragHandle : public QWidget {
public:
    PanelDragHandle(std::function<void(double)> onMove, QWidget* parent)
        : QWidget(parent), onMove_(std::move(onMove)) {
        setCursor(Qt::SplitHCursor);
        // Without this a plain widget doesn't fill itself with the palette's window colour, and
        // neither the strip nor its grip would be seen.
        setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, theme::color::grey300);
        setPalette(palette);
        auto* grip = new QWidget(this);
        grip->setObjectName(QStringLiteral("grip"));
        grip->setFixedSize(2, 30);
        grip->setAutoFillBackground(true);
        palette.setColor(QPalette::Window, theme::color::grey600);
        grip->setPalette(palette);
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        // The grip is 2 wide in a strip of 4, so x = 1 leaves one pixel on each side; 15 is half
        // its height of 30.
        if (auto* grip = findChild<QWidget*>(QStringLiteral("grip"))) grip->move(1, height() / 2 - 15);
    }
    // Positions are taken in screen coordinates because the strip itself moves while it is
    // dragged; measured within the strip, the distances would shift with it.
    void mousePressEvent(QMouseEvent* event) override { last_ = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        const double x = event->globalPosition().x();
        // Reports the distance since the last event, not since the press, so the receiver adds up
        // small steps. Left is negative.
        onMove_(x - last_);
        last_ = x;
    }

private:
    std::function<void(double)> onMove_;
    double last_ = 0;
};

// The clear layer under the script browser: a tap on it closes the browser.
class TapBarrier : public QWidget {
public:
    TapBarrier(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap_(std::move(onTap)) {}

protected:
    // The press is accepted and not handed on, so the tap that closes the browser doesn't also
    // reach the canvas underneath.
    void mousePressEvent(QMouseEvent*) override { onTap_(); }

private:
    std::function<void()> onTap_;
};

}  // namespace

// Set this before a screen is built: the constructor gives the canvas its handlers for adding and
// editing custom scripts only if a factory is there at that time.
void NewScenarioScreen::setCustomScriptPanelFactory(CustomScriptPanelFactory factory) {
    panelFactory() = std::move(factory);
}

// The order of construction matters. The runner comes before the top bar, whose Results button
// connects to it, and the first `redraw` comes after the canvas, overlay, panel slot and browser,
// since it touches them all. The interpreter search starts last, when the screen is complete.
NewScenarioScreen::NewScenarioScreen(QWidget* parent)
    : QWidget(parent),
      rootNode_(std::make_shared<ScriptNode>(QStringLiteral("root"), QStringLiteral("Root"))) {
    runner_ = new ScenarioRunner(this, &session_, &variablesController_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTopBar());
    body_ = new QWidget(this);
    layout->addWidget(body_, 1);

    canvas_ = new ScriptTreeView(body_);
    ScriptTreeHandlers handlers;
    handlers.onNodeTap = [this](const ScriptNodePtr& node) { onNodeTap(node); };
    handlers.onNodeDoubleTap = [](const ScriptNodePtr&) {};
    if (panelFactory()) {
        handlers.onAddCustomScript = [this](const ScriptNodePtr& node) {
            openCustomScriptPanel(nullptr, node);
        };
        handlers.onEditCustomScript = [this](const ScriptNodePtr& node) {
            openCustomScriptPanel(node, nullptr);
        };
    }
    handlers.onShowCodePreview = [this](const ScriptNodePtr& node) { showCustomScriptCodePreview(node); };
    handlers.onRemoveNode = [this](const ScriptNodePtr& node) { removeNode(node); };
    handlers.onAddServerScript = [this](const ScriptNodePtr& node) {
        selectedNode_ = node;
        toggleServerScriptBrowser();
    };
    handlers.currentUser = [] { return currentUserId(); };
    handlers.onFilesDropped = [this](const QStringList& paths) { handlePythonFileDrop(paths); };
    canvas_->setHandlers(std::move(handlers));

    addButton_ = new QPushButton(QStringLiteral("+"), canvas_);
    addButton_->setFixedSize(60, 60);
    addButton_->setToolTip(QStringLiteral("Add Script or Router"));
    addButton_->setStyleSheet(QStringLiteral(
        "QPushButton { background: black; color: white; border-radius: 30px; font-size: 30px; }"));
    connect(addButton_, &QPushButton::clicked, this, &NewScenarioScreen::showAddOptions);
    // The button follows the middle of the tree as the canvas is panned or zoomed, so it is placed
    // again after each painted frame. The offset of 30 is half its size of 60, which puts its
    // centre on that point.
    connect(canvas_, &ScriptTreeView::framePainted, this, [this] {
        if (!addButton_->isVisible()) return;
        const QPointF centre =
            canvas_->toScreen(QPointF(canvas_->treeSize().width() / 2, canvas_->treeSize().height() / 2));
        addButton_->move(centre.toPoint() - QPoint(30, 30));
    });

    overlay_ = new PythonVariablesOverlay([this](QString code) { return session_.execute(std::move(code)); },
                                          false, &variablesController_, body_);
    // The overlay learns here when the session becomes ready or stops being so; it reads the
    // variables from the same controller the runner was given.
    connect(&session_, &GlobalPythonSession::readyChanged, this,
            [this](bool ready) { overlay_->update(ready, &variablesController_); });

    dragHandle_ = new PanelDragHandle([this](double movement) { resizeCustomScriptPanel(movement); }, body_);
    // Where the cell editor goes while it is open.
    panelSlot_ = new QWidget(body_);
    panelSlot_->setObjectName(QStringLiteral("customScriptPanelSlot"));
    new QVBoxLayout(panelSlot_);
    panelSlot_->layout()->setContentsMargins(0, 0, 0, 0);

    browserBarrier_ = new TapBarrier([this] { toggleServerScriptBrowser(); }, body_);
    browser_ = new ServerScriptBrowserPanel(
        [this](ScriptNodePtr node) { addServerScriptToScenario(std::move(node)); }, body_);

    connect(runner_, &ScenarioRunner::changed, this, &NewScenarioScreen::redraw);
    redraw();
    initializePythonAndEnv();
}

// Qt would delete the children only after the members of this class are gone, so those that use
// the members are deleted by hand. The disconnect comes first: a ready signal sent by the session
// as it goes would otherwise reach the deleted overlay.
NewScenarioScreen::~NewScenarioScreen() {
    // The children that hold the session and the variables controller go before those members do.
    disconnect(&session_, nullptr, this, nullptr);
    delete overlay_;
    delete runner_;
    // Neither is awaited: the shared folder goes once no child uses it, and the session's process stops with
    // its object.
    VirtualEnvironmentManager::instance().cleanup();
}

QWidget* NewScenarioScreen::buildTopBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("scenarioTopBar"));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, theme::color::appBar);
    bar->setPalette(palette);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    auto* title = new QLabel(QStringLiteral("Build New Scenario"), bar);
    QFont font = title->font();
    font.setPixelSize(20);
    font.setBold(true);
    title->setFont(font);
    row->addWidget(title);
    row->addStretch();
    resultsButton_ = barButtonFor(QStringLiteral("🗄 Results"), bar);
    connect(resultsButton_, &QPushButton::clicked, runner_, &ScenarioRunner::showScriptResults);
    auto* loadTemplate = barButtonFor(QStringLiteral("⬇ Load Template"), bar);
    connect(loadTemplate, &QPushButton::clicked, this, [this] { showTemplateBrowserDialog(); });
    saveTemplateButton_ = barButtonFor(QStringLiteral("⬆ Save Template"), bar);
    connect(saveTemplateButton_, &QPushButton::clicked, this, [this] { showTemplateSaveDialog(); });
    clearButton_ = barButtonFor(QStringLiteral("⌫ Clear Scenario"), bar);
    connect(clearButton_, &QPushButton::clicked, this, &NewScenarioScreen::clearScenario);
    connectButton_ = barButtonFor(QStringLiteral("🔗 Connect Nodes"), bar);
    connect(connectButton_, &QPushButton::clicked, this, &NewScenarioScreen::toggleConnectionMode);
    auto* restart = barButtonFor(QStringLiteral("⟳ Restart Session"), bar);
    connect(restart, &QPushButton::clicked, this, [this] { restartGlobalPythonSession(); });
    auto* run = barButtonFor(QStringLiteral("▶ Run"), bar);
    connect(run, &QPushButton::clicked, this, [this] { runner_->executeScripts(rootNode_); });
    for (QPushButton* button :
         {resultsButton_, loadTemplate, saveTemplateButton_, clearButton_, connectButton_, restart, run})
        row->addWidget(button);
    return bar;
}

// Matches the end of the label because a sign and a space stand in front of the words: "Run" finds
// "▶ Run". The connect button changes its words with the mode, so it is found as "Connect Nodes"
// or "Exit Connect" depending on the state. Gives null when nothing matches.
QPushButton* NewScenarioScreen::barButton(const QString& text) const {
    for (QPushButton* button :
         findChild<QWidget*>(QStringLiteral("scenarioTopBar"))->findChildren<QPushButton*>())
        if (button->text().endsWith(text)) return button;
    return nullptr;
}

// Brings the widgets in line with the members and changes none of the scenario's data, so it can
// be called again at will. Code that alters the tree, the mode or the loaded template has to call
// it afterwards, or the screen keeps showing the old state.
void NewScenarioScreen::redraw() {
    resultsButton_->setVisible(runner_->hasResults());
    saveTemplateButton_->setEnabled(canSaveTemplate());
    clearButton_->setVisible(loadedTemplateShareLevel_ == QLatin1String("view_only"));
    connectButton_->setText(isConnectionMode_ ? QStringLiteral("⛓ Exit Connect")
                                              : QStringLiteral("🔗 Connect Nodes"));
    connectButton_->setStyleSheet(isConnectionMode_ ? QStringLiteral("background: #FF9800;") : QString());
    canvas_->setTree(rootNode_, &nodePositions_, treeKey_);
    canvas_->setConnectionMode(
        isConnectionMode_, connectionSourceNode_ ? std::optional(connectionSourceNode_->id) : std::nullopt);
    // The big add button is for an empty scenario only; once the root has a child, adding goes
    // through the nodes on the canvas.
    addButton_->setVisible(rootNode_->children.isEmpty());
    layoutBody();
}

// Places the children by hand, since they overlap and no layout manages them. With a body 1600
// wide and a panel of 900, the strip takes 904: the canvas gets 696, the handle sits at 696 and
// the panel at 700.
void NewScenarioScreen::layoutBody() {
    const QSize size = body_->size();
    const QSize window = this->window()->size();
    // Measured from the whole window, not from the body, so opening or dragging the panel doesn't
    // change the size of the tree area. A window of 1200 by 800 gives 3600 by 2400.
    canvas_->setTreeSize(QSizeF(3.0 * window.width(), 3.0 * window.height()));
    const int panel = isCustomScriptPanelOpen_ ? int(customScriptPanelWidth_) : 0;
    const int strip = isCustomScriptPanelOpen_ ? panel + kDragHandleWidth : 0;
    canvas_->setGeometry(0, 0, std::max(0, size.width() - strip), size.height());
    dragHandle_->setVisible(isCustomScriptPanelOpen_);
    panelSlot_->setVisible(isCustomScriptPanelOpen_);
    if (isCustomScriptPanelOpen_) {
        dragHandle_->setGeometry(size.width() - strip, 0, kDragHandleWidth, size.height());
        panelSlot_->setGeometry(size.width() - panel, 0, panel, size.height());
    }
    overlay_->move(16, 16);
    // The order of the raises sets the stacking: the overlay above the canvas, the barrier above
    // the overlay, and the browser on top. The barrier therefore also catches taps meant for the
    // overlay while the browser is open.
    overlay_->raise();
    browserBarrier_->setGeometry(0, 0, size.width(), size.height());
    // Follows the open flag alone, so the canvas takes taps again as soon as the browser starts to
    // slide out, while the browser itself is still in sight.
    browserBarrier_->setVisible(isServerScriptBrowserOpen_);
    browser_->setVisible(isServerScriptBrowserShown());
    if (isServerScriptBrowserShown()) {
        browserBarrier_->raise();
        browser_->setSlide(slide_);
        browser_->raise();
    }
}

void NewScenarioScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutBody();
}

void NewScenarioScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Centres once in the screen's life, so hiding and showing it again keeps the place the user
    // has moved to.
    if (centered_) return;
    centered_ = true;
    // After the first frame, when the canvas has its size.
    QTimer::singleShot(0, this, [this] {
        // The tree area takes its size from the window, so it has to be laid out before its middle
        // can be found.
        layoutBody();
        canvas_->centerContent();
    });
}

// The new key reaches the canvas with the next `redraw`, so raise it before that call and not
// after.
void NewScenarioScreen::newTreeKey() {
    ++treeKey_;
}

// The table built from the root holds the root as well, which is taken out by its fixed id "root".
// A script node must not use that id, or it would be dropped here.
QList<ScriptNodePtr> NewScenarioScreen::getAllNonRootNodes() const {
    QList<ScriptNodePtr> nodes = ScriptNodeTable::fromRoot(rootNode_).nodes();
    nodes.removeIf([](const ScriptNodePtr& node) { return node->id == QLatin1String("root"); });
    return nodes;
}

// Offers the ways to add under the root, with handlers for adding only. The factory is looked up
// at each opening, unlike for the canvas.
void NewScenarioScreen::showAddOptions() {
    ScriptTreeHandlers handlers;
    if (panelFactory())
        handlers.onAddCustomScript = [this](const ScriptNodePtr& node) {
            openCustomScriptPanel(nullptr, node);
        };
    handlers.onAddServerScript = [this](const ScriptNodePtr& node) {
        selectedNode_ = node;
        toggleServerScriptBrowser();
    };
    auto* dialog = new NodeActionDialog(rootNode_, handlers, currentUserId(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// Two taps make a connection: the first picks the source, the second a target. A second tap on the
// source itself changes nothing. After a tap on another node the source is dropped even if the
// connection was refused, so the next tap starts a new pair.
void NewScenarioScreen::onNodeTap(const ScriptNodePtr& node) {
    if (!isConnectionMode_) return;
    if (!connectionSourceNode_) {
        connectionSourceNode_ = node;
    } else if (connectionSourceNode_->id != node->id) {
        createConnection(connectionSourceNode_, node);
        connectionSourceNode_.reset();
    }
    redraw();
}

void NewScenarioScreen::toggleConnectionMode() {
    isConnectionMode_ = !isConnectionMode_;
    // Dropped on entering and on leaving, so a source picked earlier can't be joined to a node
    // tapped much later.
    connectionSourceNode_.reset();
    redraw();
}

bool NewScenarioScreen::wouldCreateCycle(const ScriptNodePtr& source, const ScriptNodePtr& target) const {
    // The table is built afresh from the tree, so connections made a moment ago count. The `app::`
    // is needed: inside the class the bare name would find this method instead of the free
    // function.
    return app::wouldCreateCycle(*source, *target, ScriptNodeTable::fromRoot(rootNode_));
}

void NewScenarioScreen::createConnection(const ScriptNodePtr& source, const ScriptNodePtr& target) {
    if (wouldCreateCycle(source, target)) {
        showSnackBar(this, QStringLiteral("Cannot create connection: would create a cycle"), true);
        return;
    }
    // A link is stored at both ends, as the target's id in the source and the source's id in the
    // target. Both have to be written together, after the check for a cycle has passed.
    source->addConnection(target->id);
    target->addPreviousConnection(source->id);
    newTreeKey();
    redraw();
}

void NewScenarioScreen::removeNode(const ScriptNodePtr& node) {
    removeNodeFromScenario(rootNode_, node, nodePositions_);
    // Entries are kept by node id, so a leftover one would credit the template's creator with a
    // later node that happens to get the same id.
    runner_->templateCreators().remove(node->id);
    if (connectionSourceNode_ == node) connectionSourceNode_.reset();
    redraw();
}

void NewScenarioScreen::addServerScriptToScenario(ScriptNodePtr node) {
    // The id is settled before the node joins the tree; afterwards the table would contain the
    // node itself and its own id would look taken.
    node->id = uniqueNodeId(ScriptNodeTable::fromRoot(rootNode_), node->id);
    node->parent = rootNode_;
    rootNode_->children.append(node);
    if (isServerScriptBrowserOpen_) {
        isServerScriptBrowserOpen_ = false;
        slideServerScriptBrowser(false);
    }
    newTreeKey();
    redraw();
    showSnackBar(this, QStringLiteral("Added \"%1\" to scenario").arg(node->name), theme::color::snackBar,
                 std::chrono::seconds(2));
}

void NewScenarioScreen::onCustomScriptSaved(ScriptNodePtr node) {
    // Compares the node itself and not just its id, so another node that has the same id doesn't
    // count as this one. An id the tree lacks gives null, which is unequal as well.
    const bool known = ScriptNodeTable::fromRoot(rootNode_).value(node->id) == node;
    // An edited node that has left the scenario meanwhile (cleared, replaced by a template, removed) takes
    // the edit and stays out; only a new script is added.
    if (!known && !editingNode_) {
        node->id = uniqueNodeId(ScriptNodeTable::fromRoot(rootNode_), node->id);
        node->parent = rootNode_;
        rootNode_->children.append(node);
    }
    newTreeKey();
    redraw();
}

void NewScenarioScreen::openCustomScriptPanel(ScriptNodePtr editingNode, ScriptNodePtr parent) {
    if (!panelFactory()) return;
    editingNode_ = std::move(editingNode);
    newScriptParent_ = std::move(parent);
    // Opening a second editor replaces the first. It is deleted later and not at once, because the
    // request may come while its own code is still running.
    if (panel_) panel_->deleteLater();
    panel_ = panelFactory()(
        editingNode_,
        [this](ScriptNodePtr node) {
            // The editor goes once it has saved, as when it is closed.
            onCustomScriptSaved(std::move(node));
            // Closing has to follow the save: it resets `editingNode_`, by which the save tells an
            // edited node from a new one. The other way round, an edited node already removed from
            // the scenario would be added again.
            closeCustomScriptPanel();
        },
        [this] { closeCustomScriptPanel(); });
    panelSlot_->layout()->addWidget(panel_);
    isCustomScriptPanelOpen_ = true;
    redraw();
}

void NewScenarioScreen::closeCustomScriptPanel() {
    isCustomScriptPanelOpen_ = false;
    editingNode_.reset();
    // This can be called from the panel's own callbacks, so the panel must outlive the current
    // call.
    if (panel_) panel_->deleteLater();
    redraw();
}

// Four fifths of the window, up to 1500: a window of 1000 allows 800, one of 2000 would allow 1600
// and is held to 1500.
double NewScenarioScreen::customScriptPanelMaxWidth() const {
    return std::min(0.8 * window()->width(), 1500.0);
}

void NewScenarioScreen::resizeCustomScriptPanel(double movement) {
    // On a narrow window the maximum wins over the minimum.
    const double high = customScriptPanelMaxWidth();
    // The panel lies to the right of the strip, so a move to the left, which is negative, widens
    // it: 1000 with a movement of -40 becomes 1040. In a window 1000 wide the minimum first gives
    // 900 and the maximum then brings it down to 800.
    customScriptPanelWidth_ = std::min(std::max(customScriptPanelWidth_ - movement, kPanelMinWidth), high);
    layoutBody();
}

void NewScenarioScreen::toggleServerScriptBrowser() {
    isServerScriptBrowserOpen_ = !isServerScriptBrowserOpen_;
    if (isServerScriptBrowserOpen_) {
        if (!selectedNode_) {
            selectedNode_ = rootNode_;
            showSnackBar(this,
                         QStringLiteral("Scripts will be added to the root. Select a specific node first for "
                                        "different placement."),
                         theme::color::snackBar, std::chrono::seconds(3));
        }
        // Asks for the list at each opening, not once for the screen's life.
        browser_->load();
    }
    slideServerScriptBrowser(isServerScriptBrowserOpen_);
}

// A browser on its way out counts as shown too, although its open flag is already false.
// `slideAnimation_` is set for that direction only.
bool NewScenarioScreen::isServerScriptBrowserShown() const {
    return isServerScriptBrowserOpen_ || slideAnimation_;
}

void NewScenarioScreen::slideServerScriptBrowser(bool in) {
    if (slideAnimation_) slideAnimation_->stop();
    auto* slide = new QVariantAnimation(this);
    // Sliding in starts fully outside, at -350. Sliding out starts from where the browser is at
    // that moment, so closing it halfway in doesn't make it jump.
    slide->setStartValue(in ? double(-kBrowserWidth) : slide_);
    slide->setEndValue(in ? 0.0 : double(-kBrowserWidth));
    slide->setDuration(300);
    slide->setEasingCurve(QEasingCurve::InOutCubic);
    connect(slide, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // The offset is stored as well as applied, so a layout in the middle of a slide, as when
        // the window is resized, puts the browser back at the same place.
        slide_ = value.toDouble();
        browser_->setSlide(slide_);
    });
    // Sliding out, the browser stays in sight until it is past the edge.
    connect(slide, &QVariantAnimation::finished, this, [this] { layoutBody(); });
    slideAnimation_ = in ? nullptr : slide;
    // Set before the layout below, which shows the browser; with the old offset it could appear
    // for a moment at its last place.
    if (in) slide_ = -kBrowserWidth;
    layoutBody();
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void NewScenarioScreen::showCustomScriptCodePreview(const ScriptNodePtr& node) {
    // The callback must be passed in before the dialog exists, so it captures a shared holder that
    // is filled afterwards. The holder is a guarded pointer and doesn't own the dialog, which
    // deletes itself on closing; the callback then finds null instead of a dead object.
    auto dialog = std::make_shared<QPointer<UnifiedScriptPreviewDialog>>();
    *dialog = UnifiedScriptPreviewDialog::fromScriptNode(
        *node, currentUserId(),
        [this, node, dialog] {
            if (*dialog) (*dialog)->accept();
            openCustomScriptPanel(node, nullptr);
        },
        this);
    UnifiedScriptPreviewDialog* shown = *dialog;
    shown->setAttribute(Qt::WA_DeleteOnClose);
    shown->open();
}

// Only asks; the work is done by `performClearScenario` after a click on Clear. The dialog is
// opened without blocking, so this returns before there is an answer.
void NewScenarioScreen::clearScenario() {
    auto* dialog = new QDialog(this);
    dialog->setWindowTitle(QStringLiteral("Clear Scenario"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(QStringLiteral("Clear Scenario")));
    layout->addWidget(new QLabel(QStringLiteral("현재 Scenario를 초기화하시겠습니까?")));
    auto* row = new QHBoxLayout;
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    auto* clear = new QPushButton(QStringLiteral("Clear"));
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(clear);
    layout->addLayout(row);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(clear, &QPushButton::clicked, dialog, [this, dialog] {
        dialog->accept();
        performClearScenario();
    });
    dialog->open();
}

void NewScenarioScreen::performClearScenario() {
    // A new root replaces the old one instead of being emptied, so nodes still held elsewhere,
    // such as one open in the editor, stay alive but no longer belong to the scenario.
    rootNode_ = std::make_shared<ScriptNode>(QStringLiteral("root"), QStringLiteral("Root"));
    nodePositions_.clear();
    // With no template loaded, saving is allowed again and the Clear button disappears at the next
    // `redraw`.
    loadedTemplateShareLevel_.reset();
    selectedNode_.reset();
    runner_->templateCreators().clear();
    runner_->clearResults();
    newTreeKey();
    redraw();
    showSnackBar(this, QStringLiteral("Scenario cleared successfully"), theme::color::green);
}

bool NewScenarioScreen::canSaveTemplate() const {
    // With no template loaded the optional is empty and unequal to any text, so a scenario built
    // from scratch can be saved.
    return loadedTemplateShareLevel_ != QLatin1String("view_only");
}

QCoro::Task<> NewScenarioScreen::showTemplateSaveDialog() {
    const QList<ScriptNodePtr> nodes = getAllNonRootNodes();
    if (nodes.isEmpty()) {
        showSnackBar(this, QStringLiteral("저장할 노드가 없습니다. 먼저 스크립트를 추가해주세요."),
                     theme::color::orange);
        co_return;
    }
    // The canvas keeps moved positions in a map of its own, while the save dialog is given just
    // the nodes, so they are copied over first. A node without an entry keeps the position it has.
    for (const ScriptNodePtr& node : nodes)
        if (nodePositions_.contains(node->id)) node->position = nodePositions_.value(node->id);
    auto* dialog = new TemplateSaveDialog(nodes, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answering = norv::dialogAnswer(dialog);
    dialog->open();
    co_await answering;
}

QCoro::Task<> NewScenarioScreen::showTemplateBrowserDialog() {
    const QPointer<NewScenarioScreen> self(this);
    // Not set to delete itself on closing, as its result is still read after the answer has come;
    // it is deleted by hand once that is done.
    const QPointer<TemplateBrowserDialog> dialog(new TemplateBrowserDialog(this));
    auto answering = norv::dialogAnswer(dialog.data());
    dialog->open();
    const std::optional<int> answer = co_await answering;
    std::optional<TemplateLoadResult> result;
    // No answer: the dialog is being destroyed (with this screen), and nothing of it may be read.
    if (answer && dialog) {
        if (*answer == QDialog::Accepted) result = dialog->loadResult();
        dialog->deleteLater();
    }
    if (!self || !result) co_return;
    auto loading = loadTemplateWithMetadata(std::move(*result));
    co_await loading;
}

// Replaces the scenario's nodes but keeps the root object. The tree is drawn empty under one key
// and filled under the next. Nothing is awaited in here, so the screen can't vanish halfway and no
// guard is needed.
QCoro::Task<> NewScenarioScreen::loadTemplateWithMetadata(TemplateLoadResult result) {
    loadedTemplateShareLevel_ = result.templateModel.shareLevel;
    redraw();
    rootNode_->children.clear();
    nodePositions_.clear();
    runner_->templateCreators().clear();
    newTreeKey();
    redraw();
    for (const ScriptNodePtr& node : result.nodes) {
        // A node without a stored position gets no entry in the map, rather than one at zero.
        if (node->position) nodePositions_.insert(node->id, *node->position);
        rootNode_->children.append(node);
        node->parent = rootNode_;
        // Who answers for the code of these nodes: the template's creator.
        runner_->templateCreators().insert(node->id, result.templateModel.createdBy);
    }
    newTreeKey();
    redraw();
    showSnackBar(this, QStringLiteral("템플릿이 로드되었습니다. %1개 노드").arg(result.nodes.size()),
                 theme::color::green);
    co_return;
}

// The paths are taken by value, since the caller's list may be gone when the coroutine resumes.
// Files are read in the background to keep the window responsive; nodes are made only after the
// wait, from the tree as it is then.
QCoro::Task<> NewScenarioScreen::handlePythonFileDrop(QStringList droppedPaths) {
    QPointer<NewScenarioScreen> self(this);
    auto reading = norv::runInBackground([droppedPaths] { return readDroppedPythonFiles(droppedPaths); });
    const QList<DroppedPythonFile> files = co_await reading;
    if (!self) co_return;
    if (files.isEmpty()) {
        showSnackBar(this, QStringLiteral("No Python files found in the dropped items."),
                     theme::color::orange);
        co_return;
    }
    const std::optional<QString> user = currentUserId();
    ScriptNodeTable table = ScriptNodeTable::fromRoot(rootNode_);
    QList<ScriptNodePtr> made;
    int failed = 0;
    for (const DroppedPythonFile& file : files) {
        // A file without text could not be read. It is counted and skipped, so one bad file
        // doesn't stop the others: three files with one unreadable give "Imported 2 Python
        // file(s); failed to import 1."
        if (!file.text) {
            ++failed;
            continue;
        }
        ScriptNodePtr node = ScriptNode::customScript(user);
        node->id = uniqueNodeId(table, node->id);
        node->name = file.name;
        // The whole file becomes a single cell, and the list of modes has one entry to match it.
        node->customScriptCells = {*file.text};
        node->customScriptExecutionModes = {isGraphicalWorkload(*file.text) ? QStringLiteral("subprocess")
                                                                            : QStringLiteral("inline")};
        node->parent = rootNode_;
        // The new node goes into the table at once, though not yet into the tree, so the next file
        // of the same drop can't be given its id.
        table.insert(node);
        made.append(node);
    }
    if (made.isEmpty()) {
        showSnackBar(this, QStringLiteral("Failed to load the dropped Python files."), true);
        co_return;
    }
    rootNode_->children.append(made);
    newTreeKey();
    redraw();
    showSnackBar(this, failed == 0 ? QStringLiteral("Imported %1 Python file(s) as nodes.").arg(made.size())
                                   : QStringLiteral("Imported %1 Python file(s); failed to import %2.")
                                         .arg(made.size())
                                         .arg(failed));
}

QCoro::Task<> NewScenarioScreen::restartGlobalPythonSession() {
    QPointer<NewScenarioScreen> self(this);
    std::exception_ptr failure;
    try {
        auto clearing = session_.clearVariables();
        co_await clearing;
    } catch (...) {
        // The failure is kept for later, because whether the restart worked or not, the screen may
        // have gone during the wait and that is checked first.
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (!failure) {
        // The variables shown are emptied only after the session has cleared its own; if that
        // fails, the list stays as it was.
        variablesController_.clearVariables();
        showSnackBar(this, QStringLiteral("Python session restarted. All variables cleared."),
                     theme::color::green);
        co_return;
    }
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        showSnackBar(this,
                     QStringLiteral("Error restarting Python session: ") + QString::fromUtf8(error.what()),
                     true);
    }
}

// Tries "python3" before "python" and takes the first that `which` finds; an error while running
// it is printed and the next name is tried. Gives no value when neither is found. No member is
// touched, so it needs no guard of its own while it waits.
QCoro::Task<std::optional<QString>> NewScenarioScreen::autoDetectPythonPath() {
    for (const QString& name : {QStringLiteral("python3"), QStringLiteral("python")}) {
        norv::python::ChildLaunch launch;
        launch.program = QStringLiteral("which");
        launch.arguments = {name};
        launch.ownTemporaryFolder = false;
        try {
            auto running = norv::python::runToCompletion(launch);
            const norv::python::CompletedRun run = co_await running;
            if (run.exitCode != 0) continue;
            const QString path =
                QString::fromUtf8(run.standardOutput).trimmed().split(u'\n').value(0).trimmed();
            printLine(QStringLiteral("Detected Python path: ") + path);
            co_return path;
        } catch (const std::exception& error) {
            printLine(QStringLiteral("Error detecting Python path: ") + QString::fromUtf8(error.what()));
        }
    }
    co_return std::nullopt;
}

// Started by the constructor and not awaited there, so the screen is usable meanwhile. A path
// found by itself skips the dialog; otherwise the user is asked, and cancelling or leaving the
// field empty leaves the runner without a path. The virtual environment is prepared in either
// case.
QCoro::Task<> NewScenarioScreen::initializePythonAndEnv() {
    QPointer<NewScenarioScreen> self(this);
    auto detecting = autoDetectPythonPath();
    std::optional<QString> path = co_await detecting;
    if (!self) co_return;
    if (!path) {
        auto* dialog = new QDialog(this);
        dialog->setWindowTitle(QStringLiteral("Set Python Path"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(dialog);
        auto* field = new QLineEdit(runner_->pythonPath().value_or(QString()), dialog);
        field->setPlaceholderText(QStringLiteral("Enter Python path"));
        layout->addWidget(field);
        auto* row = new QHBoxLayout;
        auto* cancel = new QPushButton(QStringLiteral("Cancel"));
        auto* ok = new QPushButton(QStringLiteral("OK"));
        row->addWidget(cancel);
        row->addWidget(ok);
        layout->addLayout(row);
        // The dialog deletes itself on closing, and its field with it, so the text is copied out
        // on OK into a string that outlives both.
        auto entered = std::make_shared<QString>();
        connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
        connect(ok, &QPushButton::clicked, dialog, [dialog, field, entered] {
            *entered = field->text();
            dialog->accept();
        });
        auto answering = norv::dialogAnswer(dialog);
        dialog->open();
        const std::optional<int> answer = co_await answering;
        if (!self) co_return;
        if (answer == QDialog::Accepted && !entered->isEmpty()) path = *entered;
    }
    runner_->setPythonPath(path);
    try {
        auto preparing = VirtualEnvironmentManager::instance().getVirtualEnvironment();
        co_await preparing;
    } catch (const std::exception& error) {
        // Shown to the user: nothing falls back to the system's interpreter.
        if (self) showSnackBar(this, QString::fromUtf8(error.what()), true);
    }
}

}  // namespace app
