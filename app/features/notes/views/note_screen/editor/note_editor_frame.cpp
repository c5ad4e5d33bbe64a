/*
 * Assembles the note's editing pane (header row, rich text editor, selection toolbar, slash menu)
 * and keeps it in step with NoteScreenState. The state's changed signal goes to refresh, whose
 * flags pick the parts to bring up to date; document and selection changes come in through a
 * listener on the current controller. Selection changes pass a delay timer before the toolbar
 * appears or goes, while releasing the mouse over a selection shows it at once. These handlers set
 * flags in the state, and refresh places the widgets from them. Enter on an empty list line ends
 * the list there, after the editor has handled the key.
 */
#include "app/features/notes/views/note_screen/editor/note_editor_frame.h"

#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>

#include "app/common/console.h"
#include "app/common/theme.h"
#include "app/common/utils/tag_utils.h"
#include "app/common/widgets/desktop_image_embed_builder.h"
#include "app/features/notes/models/note_content.h"
#include "app/features/notes/services/note_images.h"
#include "app/features/notes/views/checkbox_builder.h"
#include "app/features/notes/views/note_screen/editor/note_header_row.h"
#include "app/features/notes/views/note_screen/editor/selection_toolbar.h"
#include "app/features/notes/views/note_screen/editor/slash_command_menu.h"
#include "app/features/notes/views/note_screen/editor/slash_commands.h"
#include "app/features/notes/views/note_screen/menus/color_picker_dialog.h"
#include "app/features/notes/views/note_screen/note_screen_support.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/view/rich_text_editor.h"

namespace app {

namespace {

using norv::richtext::Attribute;
using norv::richtext::AttributeRegistry;
using norv::richtext::Attributes;
using norv::richtext::RichTextController;
using norv::richtext::TextSelection;
namespace keys = norv::richtext::keys;

constexpr QColor kCodeText{0x24, 0x29, 0x2E};

// The ids and titles of the own items, then of the accessible ones.
template <typename Item>
QList<std::pair<std::optional<QString>, QString>> linkTitles(const QList<Item>& own,
                                                             const QList<Item>& accessible) {
    // An item found in both lists stands here twice. The order counts too: takeChange compares the
    // lists element by element, so a reordering is a change just as a new title is.
    QList<std::pair<std::optional<QString>, QString>> titles;
    titles.reserve(own.size() + accessible.size());
    for (const QList<Item>* list : {&own, &accessible})
        for (const Item& item : *list) titles.append({item.id, item.title});
    return titles;
}

// Whether `now` differs from `held`; `held` becomes `now`.
template <typename T>
bool takeChange(T& held, T now) {
    if (held == now) return false;
    held = std::move(now);
    return true;
}

// A checked list line is struck through in grey; a tagged run stands in white on its tag's colour.
norv::richtext::TextStyle noteStyleRule(const QString& key, const QJsonValue& value) {
    norv::richtext::TextStyle style;
    if (key == keys::list && value.toString() == norv::richtext::list_values::checked) {
        style.color = theme::color::grey500;
        style.strikeOut = true;
    } else if (key == QLatin1StringView("tag") && value.isString() && !value.toString().isEmpty()) {
        style.color = theme::color::white;
        style.weight = 600;
        style.background = QColor::fromRgba(colorForTag(normalizeTag(value.toString())));
    }
    return style;
}

}  // namespace

norv::richtext::EditorSettings noteEditorSettings(
    std::vector<std::shared_ptr<norv::richtext::EmbedBuilder>> embedBuilders) {
    norv::richtext::EditorSettings settings;
    settings.padding = QMargins(100, 20, 100, 100);
    norv::richtext::DefaultStyles& styles = settings.styles;
    styles.paragraph.text.color = theme::color::black;
    styles.paragraph.text.fontSize = 16;
    styles.paragraph.lineHeight = 1.4;
    styles.bold.fontSize = 18;
    styles.bold.weight = 700;
    styles.strike.color = theme::color::grey500;
    styles.strike.strikeOut = true;
    styles.link.color = theme::color::blue;
    styles.link.underline = true;
    styles.lists.text.color = theme::color::black;
    styles.lists.text.fontSize = 16;
    styles.lists.indent = 10;
    styles.lists.spacingAbove = 6;
    styles.lists.spacingBelow = 6;
    styles.code.text.family = QStringLiteral("monospace");
    styles.code.text.fontSize = 14;
    styles.code.text.color = kCodeText;
    styles.code.lineHeight = 1.4;
    styles.code.horizontalPadding = 12;
    styles.code.boxBackground = theme::color::grey100;
    styles.code.boxBorder = theme::color::grey300;
    styles.code.boxRadius = 10;
    settings.styleRule = noteStyleRule;
    settings.checkboxBuilder = std::make_shared<CheckboxBuilder>();
    settings.embedBuilders = std::move(embedBuilders);
    settings.spaceShortcuts = noteSpaceShortcuts();
    return settings;
}

NoteEditorFrame::NoteEditorFrame(NoteScreenState& state, QWidget* parent) : QWidget(parent), state_(state) {
    setObjectName(QStringLiteral("noteEditorPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addSpacing(kTopGap);
    header_ = new NoteHeaderRow(this);
    column->addWidget(header_);
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("noteEditorArea"));
    auto* areaLayout = new QVBoxLayout(area_);
    areaLayout->setContentsMargins(kAreaMargin, kAreaMargin, kAreaMargin, kAreaMargin);
    norv::richtext::EditorSettings settings = noteEditorSettings(state_.linkEmbedBuilders());
    NoteScreenState::installLinkHandlers(settings);
    // The image builder is added after the link builders from the state. Its callback holds a
    // QPointer, because the shared builder could live longer than the state; the callback then
    // does nothing.
    settings.embedBuilders.push_back(std::make_shared<DesktopImageEmbedBuilder>(
        isInsertedImage, [state = QPointer<NoteScreenState>(&state_)] {
            if (state) state->onImageResized();
        }));
    settings.acceptFileDrops = true;
    settings.dropHandler = [state = QPointer<NoteScreenState>(&state_)](const QMimeData& data,
                                                                        const QPoint&) {
        return state && state->onDragDone(data);
    };
    // The settings are moved from here, so handlers and builders have to be in place before this
    // line.
    editor_ = new norv::richtext::RichTextEditor(state_.controller(), std::move(settings), area_);
    editor_->setObjectName(QStringLiteral("noteEditor"));
    areaLayout->addWidget(editor_);
    column->addWidget(area_, 1);
    // The toolbar is no part of the area's layout: placeToolbar sizes and moves it by hand, and it
    // stays hidden until then.
    toolbar_ = new SelectionToolbar(area_);
    toolbar_->hide();
    // Over the whole column, above the toolbar.
    slashMenu_ = new SlashCommandMenu(state_, this);
    slashMenu_->setTextArea(editor_->textArea());
    state_.setEditorView(editor_);

    connect(editor_, &norv::richtext::RichTextEditor::keyPressed, this,
            &NoteEditorFrame::handleEditorKeyEvent);
    connect(editor_, &norv::richtext::RichTextEditor::mouseReleased, this, &NoteEditorFrame::handleMouseUp);
    // Scrolling moves the selected text under a toolbar that stays put, so the anchor is measured
    // again.
    connect(editor_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (state_.showSelectionToolbar) calculateSelectedTextPosition();
    });
    connect(toolbar_, &SelectionToolbar::colorPickerRequested, this,
            [this] { showTextAndBackgroundColorPicker(); });
    connect(&state_, &NoteScreenState::changed, this, &NoteEditorFrame::refresh);
    connect(&state_, &NoteScreenState::editorFocusRequested, this, [this] {
        // A zero timer puts the focus change into a later turn of the event loop, after the
        // handlers now running. With the editor as context object the call is dropped if the
        // editor is destroyed first.
        QTimer::singleShot(0, editor_, [editor = QPointer<QWidget>(editor_)] {
            if (editor) editor->setFocus(Qt::OtherFocusReason);
        });
    });
    connect(&state_, &NoteScreenState::slashMenuFocusRequested, this, [this] {
        QTimer::singleShot(0, slashMenu_, [menu = QPointer<QWidget>(slashMenu_)] {
            // The menu can be closed between the request and this call; a hidden menu must not get
            // the focus.
            if (menu && menu->isVisible()) menu->setFocus(Qt::OtherFocusReason);
        });
    });
    connect(&state_, &NoteScreenState::inlineSelectionResetRequested, this,
            &NoteEditorFrame::resetInlineSelectionState);
    // The listener is attached first, then all flag bits (~0u) make refresh go through every part,
    // so that none waits for its first change signal. Its own call of attachController finds the
    // same controller and returns early.
    attachController();
    refresh(NoteScreenState::Changes(~0u));
}

NoteEditorFrame::~NoteEditorFrame() {
    // The listener captures a bare this; a controller that outlives the frame would otherwise call
    // into a destroyed object.
    if (attached_) attached_->removeListener(listener_);
}

void NoteEditorFrame::refresh(NoteScreenState::Changes what) {
    // The controller is swapped first, so the toolbar and the link views below work on the new
    // document.
    if (what & NoteScreenState::Editor) {
        editor_->setController(state_.controller());
        attachController();
    }
    if (what & (NoteScreenState::Notes | NoteScreenState::Selection)) {
        const NoteModel* open = state_.openNote();
        header_->setVisible(open);
        if (open)
            header_->setNote(*open, [this] {
                if (onLike_) onLike_();
            });
    }
    if (what & NoteScreenState::Toolbar) {
        placeToolbar();
        slashMenu_->refresh(window()->size());
    }
    // Link views show the current titles of what they link; they are built again (a walk over the whole
    // document) only when an id or a title changed.
    if (what & (NoteScreenState::Notes | NoteScreenState::Accessible) &&
        takeChange(noteLinkTitles_, linkTitles(state_.notes, state_.allAccessibleNotes)))
        editor_->refreshEmbeds(QString::fromLatin1(note_content::kNoteLink));
    // takeChange stands last in the condition, so the held titles are replaced only when a
    // matching flag is set and the rebuild follows.
    if (what & (NoteScreenState::Canvases | NoteScreenState::Accessible) &&
        takeChange(canvasLinkTitles_, linkTitles(state_.canvases, state_.allAccessibleCanvases)))
        editor_->refreshEmbeds(QString::fromLatin1(note_content::kCanvasLink));
}

void NoteEditorFrame::attachController() {
    RichTextController* controller = state_.controller();
    if (controller == attached_) return;
    // listener_ is the old controller's handle, so it has to be used up before attached_ and
    // listener_ take their new values.
    if (attached_) attached_->removeListener(listener_);
    attached_ = controller;
    toolbar_->setController(controller);
    if (!controller) return;
    listener_ = controller->addListener([this] { onControllerNotified(); });
    // A toolbar over the previous note's selection follows the new one's, as after any change.
    onControllerNotified();
}

void NoteEditorFrame::onControllerNotified() {
    const RichTextController* controller = state_.controller();
    if (!controller) return;
    if (toolbar_->isVisible()) toolbar_->refresh();
    const bool selected = !controller->selection().isCollapsed();
    // A pending delay is left to run here. onSelectionTimer reads the selection afresh, so text
    // selected and deselected within the delay ends with the toolbar hidden.
    if (selected == state_.showSelectionToolbar) return;
    // The newest change decides: an older pending delay gives way to it.
    state_.selectionTimer.cancel();
    const QPointer<NoteEditorFrame> self(this);
    state_.selectionTimer = norv::Timer::singleShot(kSelectionDelay, [self] {
        if (self) self->onSelectionTimer();
    });
}

void NoteEditorFrame::onSelectionTimer() {
    const RichTextController* controller = state_.controller();
    const bool selected = controller && !controller->selection().isCollapsed();
    bool slashMenuClosed = false;
    state_.update(NoteScreenState::Toolbar, [&] {
        state_.showSelectionToolbar = selected;
        state_.selectionInProgress = selected;
        // An open slash menu is closed along with its placement flags. slashMenuClosed remembers
        // this, so that the focus goes back to the editor only if the menu was really open.
        if (state_.showSlashMenu) {
            state_.showSlashMenu = false;
            state_.slashMenuAbove = false;
            state_.slashAtLineStart = false;
            slashMenuClosed = true;
        }
        state_.showItemDropdown = false;
    });
    if (slashMenuClosed) {
        const QPointer<norv::richtext::RichTextEditor> editor(editor_);
        // Queued, so the focus moves after the update and its handlers are done. With this as
        // context the call is dropped if the frame goes first, and the QPointer covers the editor.
        QMetaObject::invokeMethod(
            this,
            [editor] {
                if (editor) editor->setFocus(Qt::OtherFocusReason);
            },
            Qt::QueuedConnection);
    }
}

void NoteEditorFrame::handleMouseUp(QMouseEvent*) {
    const RichTextController* controller = state_.controller();
    if (!controller || controller->selection().isCollapsed()) return;
    // A delay still running would set selectionInProgress back to true after the update below has
    // cleared it.
    state_.selectionTimer.cancel();
    state_.update(NoteScreenState::Toolbar, [this] {
        state_.showSelectionToolbar = true;
        state_.selectionInProgress = false;
    });
    // The selection's geometry is known once the editor has laid out this frame.
    QMetaObject::invokeMethod(this, &NoteEditorFrame::calculateSelectedTextPosition, Qt::QueuedConnection);
}

void NoteEditorFrame::calculateSelectedTextPosition() {
    const RichTextController* controller = state_.controller();
    if (!state_.showSelectionToolbar || !controller || !editor_->isVisible()) return;
    QPointF anchor;
    // The toolbar can still be shown for a collapsed selection, as its flag stays set while the
    // delay runs; the caret then serves as the anchor.
    if (controller->selection().isCollapsed()) {
        const QRect caret = editor_->caretRectInWindow();
        if (caret.isNull()) return;
        anchor = caret.topLeft();
    } else {
        const std::vector<QPoint> ends = editor_->selectionEndpointsInWindow();
        if (ends.empty()) return;
        anchor = ends.front();
    }
    state_.update(NoteScreenState::Toolbar, [&] { state_.selectionToolbarOffset = anchor; });
}

void NoteEditorFrame::resetInlineSelectionState() {
    // Cancelled before the early return, so that a pending delay cannot bring the toolbar up after
    // the reset.
    state_.selectionTimer.cancel();
    if (!state_.showSelectionToolbar && !state_.selectionInProgress) return;
    state_.update(NoteScreenState::Toolbar, [this] {
        state_.showSelectionToolbar = false;
        state_.selectionInProgress = false;
    });
}

QString NoteEditorFrame::getCurrentHeaderValue() const {
    const RichTextController* controller = state_.controller();
    return currentHeaderValue(controller ? controller->selectionStyle() : Attributes());
}

QString NoteEditorFrame::getSelectedAlignment() const {
    const RichTextController* controller = state_.controller();
    return selectedAlignment(controller ? controller->selectionStyle() : Attributes());
}

QCoro::Task<void> NoteEditorFrame::showTextAndBackgroundColorPicker() {
    // The app:: prefix is needed: the bare name would find this member function and not the free
    // one.
    auto showing = app::showTextAndBackgroundColorPicker(this, state_.controller());
    co_await showing;
}

void NoteEditorFrame::placeToolbar() {
    toolbar_->setVisible(state_.showSelectionToolbar);
    if (!state_.showSelectionToolbar) return;
    toolbar_->refresh();
    toolbar_->resize(toolbar_->sizeHint());
    toolbar_->move(selectionToolbarPosition(state_.selectionToolbarOffset, window()->size()));
    // Raises the toolbar above its siblings in the area only; the slash menu is a child of the
    // frame and stays on top.
    toolbar_->raise();
}

void NoteEditorFrame::handleEditorKeyEvent(QKeyEvent* event) {
    // Repeats of a held key are ignored, so one press ends at most one list item.
    if (event->isAutoRepeat() || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) return;
    RichTextController* controller = state_.controller();
    // A note shown read-only must not change: the editor inserts nothing there, and neither does this.
    if (!controller || controller->readOnly()) return;
    const TextSelection selection = controller->selection();
    if (selection.start() < 0 || selection.end() < 0) return;
    const QString text = controller->document().toPlainText();
    const qsizetype caret = std::clamp<qsizetype>(selection.baseOffset, 0, text.size());
    // In "ab\n\ncd" with the caret at 3, the search back from 2 finds the break at 2, so lineStart
    // is 3; the next break is at 3, so lineEnd is 3 too and the line is empty. With no earlier
    // break, -1 + 1 gives 0. Caret 0 is set apart because lastIndexOf takes -1 as the last
    // character and would search the whole text.
    const qsizetype lineStart = caret == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), caret - 1) + 1;
    qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), caret);
    if (lineEnd < 0) lineEnd = text.size();
    if (!text.mid(lineStart, lineEnd - lineStart).trimmed().isEmpty()) return;
    const QJsonValue list =
        controller->collectStyle(lineStart, std::max<qsizetype>(lineEnd - lineStart, 0)).value(keys::list);
    if (list.isUndefined() || list.isNull()) return;
    // The editor handles the Enter itself first; the rest follows once it has.
    const QPointer<RichTextController> target(controller);
    // lineStart and list are taken before the editor handles the key, because that handling may
    // move the caret and change the line's attributes.
    QMetaObject::invokeMethod(
        this, [this, target, lineStart, list] { endEmptyListItem(target, lineStart, list); },
        Qt::QueuedConnection);
}

void NoteEditorFrame::endEmptyListItem(QPointer<RichTextController> controller, qsizetype lineStart,
                                       QJsonValue list) {
    // Another note opened meanwhile: its document is not the one the key was pressed in.
    if (!controller || controller != state_.controller()) return;
    const QString text = controller->document().toPlainText();
    if (text.isEmpty() || lineStart >= text.size()) return;
    qsizetype rangeEnd = text.size();
    const qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), lineStart);
    if (lineBreak >= 0) {
        // The range normally takes in the line's own break: with lineStart 3 and the break at 3,
        // next is 4 and one character is formatted. If the next line carries another list value,
        // the range stops before the break.
        qsizetype next = lineBreak + 1;
        if (next < text.size() && next < controller->document().length()) {
            printLine(QStringLiteral("🔍 다음 줄의 리스트 속성 확인: 위치 %1").arg(next));
            const QJsonValue nextList = controller->collectStyle(next, 0).value(keys::list);
            if (!nextList.isUndefined() && !nextList.isNull() && nextList != list) {
                printLine(QStringLiteral("🔍 다음 줄의 리스트 속성이 다름: %1 -> %2")
                              .arg(list.toVariant().toString(), nextList.toVariant().toString()));
                next = lineBreak;
            }
        }
        rangeEnd = std::min<qsizetype>(text.size(), next);
    }
    if (lineStart >= rangeEnd) return;
    const qsizetype length = rangeEnd - lineStart;
    // The list attribute belongs to the line and is not among the inline ones, so these are
    // cleared one by one with null values and the list is unset separately.
    const Attributes inlineStyle = AttributeRegistry::inlineOnly(controller->collectStyle(lineStart, length));
    for (const QString& key : inlineStyle.keys())
        controller->formatText(lineStart, length, Attribute::custom(key, QJsonValue::Null));
    controller->formatText(lineStart, length, Attribute::list(QString()).unset());
    // The character is removed last, because the formatting calls above need lineStart and length
    // to match the unshifted text. The caret ends at lineStart.
    controller->replaceText(lineStart, 1, QString(), TextSelection::collapsed(lineStart));
}

}  // namespace app
