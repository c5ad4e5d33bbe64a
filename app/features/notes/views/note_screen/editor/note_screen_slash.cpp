// The slash menu, the block and action commands it runs, and the grey hints (placeholders) block commands
// leave: inserting them, taking them away when the caret touches them, and putting them back after a save.
#include <QCoro/QCoroTask>
#include <QJsonValue>
#include <QKeyEvent>
#include <QList>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <optional>

#include "app/features/notes/views/note_screen/editor/slash_commands.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"
#include "platform/richtext/selection.h"
#include "platform/richtext/view/rich_text_editor.h"

namespace app {

namespace {

using norv::richtext::Attribute;
using norv::richtext::AttributeRegistry;
using norv::richtext::TextSelection;
namespace keys = norv::richtext::keys;

const QString kSlashPlaceholderColor = QStringLiteral("#9E9E9E");
constexpr qreal kSlashFallbackShift = 16;

bool isSlashActionCommand(const QString& command) {
    return command == QLatin1StringView("image") || command == QLatin1StringView("link") ||
           command == QLatin1StringView("notelink");
}

// Runs `edit` with `guard` up, and lowers it again also when the edit fails, so that a failed edit never
// leaves the placeholder check switched off.
template <typename Edit>
void underPlaceholderGuard(bool& guard, Edit&& edit) {
    guard = true;
    try {
        edit();
    } catch (...) {
        guard = false;
        throw;
    }
    guard = false;
}

// Start of the line holding `position`, or none when no line holds it.
std::optional<qint64> placeholderLineStart(const norv::richtext::Document& document, qint64 position) {
    if (position < 0 || position >= document.length()) return std::nullopt;
    return document.lineAt(position).start;
}

// Puts a hint's text at `position` with the caret before it, formatted with each of `attributes` the editor
// knows; the line is recorded and the next check skipped, so the hint survives the notification that follows.
void putSlashPlaceholder(NoteScreenState& state, qint64 position, const QString& text,
                         const norv::richtext::Attributes& attributes) {
    norv::richtext::RichTextController& controller = *state.controller();
    underPlaceholderGuard(state.isInsertingPlaceholder, [&] {
        controller.replaceText(position, 0, text, TextSelection::collapsed(position));
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            if (const std::optional<Attribute> attribute =
                    AttributeRegistry::fromKeyValue(it.key(), it.value()))
                controller.formatText(position, text.size(), *attribute);
        state.applyPlaceholderLineAttributeForOffset(position);
        Q_EMIT state.inlineSelectionResetRequested();
        state.skipNextPlaceholderCheck = true;
    });
}

// The hints of `document` as collectSlashPlaceholdersFromDelta finds them in its operation list, read from
// its lines without building that list. There, neighbouring text runs and line breaks with equal attributes
// make one operation: a hint goes on over the pieces that follow it with its attributes.
QList<SlashPlaceholderInfo> placeholdersOf(const norv::richtext::Document& document) {
    QList<SlashPlaceholderInfo> found;
    qsizetype open = -1;  // the hint the last piece belongs to
    qsizetype position = 0;
    const QString lineBreak = QStringLiteral("\n");
    const auto piece = [&](const QString* text, const norv::richtext::Attributes& attributes) {
        if (open >= 0 && text && found[open].attributes == attributes) {
            found[open].text += *text;
        } else if (text && attributes.value(keys::placeholder) == QJsonValue(true)) {
            found.append({position, *text, attributes});
            open = found.size() - 1;
        } else {
            open = -1;
        }
        position += text ? text->size() : 1;
    };
    for (qsizetype i = 0; i < document.lineCount(); ++i) {
        const norv::richtext::Line& line = document.line(i);
        for (const norv::richtext::Leaf& leaf : line.leaves)
            piece(leaf.isEmbed ? nullptr : &leaf.text, leaf.attributes);
        piece(&lineBreak, line.attributes);
    }
    return found;
}

}  // namespace

// --- The menu ---

void NoteScreenState::setEditorView(norv::richtext::RichTextEditor* editor) {
    editorView_ = editor;
}

void NoteScreenState::showSlashCommandMenu(bool atLineStart) {
    calculateSlashCommandPosition();
    update(Toolbar, [&] {
        showSlashMenu = true;
        slashAtLineStart = atLineStart;
        slashMenuIndex = 0;
    });
    Q_EMIT slashMenuFocusRequested();
}

void NoteScreenState::calculateSlashCommandPosition() {
    if (!editorView_ || !controller_ || !controller_->selection().isCollapsed()) return;
    QWidget* area = editorView_->textArea();
    const QRect caret = editorView_->caretRect();
    if (!area || caret.isNull()) return;
    const QPoint corner = caret.bottomLeft();
    QWidget* screen = dialogHost_;
    if (!screen || !screen->isVisible()) {
        update(Toolbar, [&] {
            slashMenuOffset = QPointF(corner) + QPointF(kSlashFallbackShift, kSlashFallbackShift);
            slashMenuAbove = false;
        });
        return;
    }
    QWidget* window = screen->window();
    const QPoint inWindow = area->mapTo(window, corner);
    const QPoint inScreen = screen->mapFrom(window, inWindow);
    update(Toolbar, [&] {
        slashMenuOffset = QPointF(inScreen);
        slashMenuAbove = inScreen.y() >= window->height() / 2.0;
    });
}

void NoteScreenState::closeSlashMenu() {
    if (!showSlashMenu) return;
    update(Toolbar, [this] {
        showSlashMenu = false;
        slashMenuAbove = false;
    });
    Q_EMIT editorFocusRequested();
}

bool NoteScreenState::handleSlashCommandKeyEvent(const QKeyEvent& event) {
    if (!showSlashMenu || event.type() != QEvent::KeyPress || event.isAutoRepeat()) return false;
    const int count = int(kSlashCommands.size());
    switch (event.key()) {
        case Qt::Key_Down:
            update(Toolbar, [&] { slashMenuIndex = (slashMenuIndex + 1) % count; });
            return true;
        case Qt::Key_Up:
            update(Toolbar, [&] { slashMenuIndex = (slashMenuIndex + count - 1) % count; });
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            const int index = std::clamp(slashMenuIndex, 0, count - 1);
            applySlashCommand(QString::fromLatin1(kSlashCommands[size_t(index)].command));
            return true;
        }
        case Qt::Key_Escape:
            closeSlashMenu();
            return true;
        default:
            return false;
    }
}

// --- Commands ---

QCoro::Task<void> NoteScreenState::applySlashCommand(QString command) {
    const QPointer<NoteScreenState> self(this);
    norv::richtext::RichTextController* controller = controller_.get();
    const QString text = controller->document().toPlainText();
    const qint64 caret = controller->selection().baseOffset;
    const qint64 slash = caret - 1;
    // The caret may have moved since the menu opened: only a "/" right before it is the command's own.
    const bool slashBeforeCaret = caret > 0 && slash < text.size() && text.at(slash) == QLatin1Char('/');
    const auto closeMenu = [this] {
        update(Toolbar, [this] {
            showSlashMenu = false;
            slashMenuAbove = false;
            slashAtLineStart = false;
        });
    };

    if (!isSlashActionCommand(command)) {
        if (const std::optional<Attribute> block = slashBlockAttribute(command)) {
            qint64 position = std::clamp<qint64>(caret, 0, controller->document().length() - 1);
            if (!slashBeforeCaret) {
                controller->formatText(position, 0, *block);
            } else if (slashAtLineStart) {
                controller->replaceText(slash, 1, QString(), TextSelection::collapsed(slash));
                controller->formatText(slash, 0, *block);
                position = slash;
            } else {
                controller->replaceText(slash, 1, QStringLiteral("\n"), TextSelection::collapsed(caret));
                controller->formatText(caret, 0, *block);
            }
            insertSlashPlaceholder(position, command);
        }
        closeMenu();
        Q_EMIT editorFocusRequested();
        co_return;
    }

    // Closed before the "/" goes: the text change then finds no menu to close, and asks for no editor focus
    // that would come after the dialog has taken it.
    closeMenu();
    qint64 position = caret;
    if (slashBeforeCaret) {
        controller->replaceText(slash, 1, QString(), TextSelection::collapsed(slash));
        position = slash;
    }
    if (command == QLatin1StringView("image")) {
        auto picking = pickAndInsertImage(position);
        co_await picking;
    } else if (command == QLatin1StringView("link")) {
        auto asking = showInsertLinkDialog(position);
        co_await asking;
    } else {
        // The picker runs on its own and holds the keyboard until it closes, then gives it to the editor.
        showItemSelectionDropdown(position, true);
        co_return;
    }
    if (self) Q_EMIT editorFocusRequested();
}

// --- Placeholders ---

bool NoteScreenState::insertSlashPlaceholder(qint64 position, const QString& command) {
    const QString hint = slashPlaceholderText(command);
    if (hint.isEmpty()) return false;
    // The last line break stays last: a hint goes before it at the latest.
    position = std::clamp<qint64>(position, 0, controller_->document().length() - 1);
    putSlashPlaceholder(*this, position, hint,
                        {{keys::color, kSlashPlaceholderColor}, {keys::placeholder, true}});
    return true;
}

QList<SlashPlaceholderInfo> NoteScreenState::collectSlashPlaceholdersFromDelta(
    const norv::richtext::Delta& delta) {
    QList<SlashPlaceholderInfo> found;
    qint64 position = 0;
    for (const norv::richtext::Op& op : delta.ops()) {
        if (op.isInsert()) {
            if (!op.isEmbed() && !op.text().isEmpty() &&
                op.attributes().value(keys::placeholder) == QJsonValue(true))
                found.append({position, op.text(), op.attributes()});
            position += op.length();
        } else if (op.isRetain()) {
            position += op.length();
        }
    }
    return found;
}

void NoteScreenState::watchPlaceholderChanges() {
    norv::richtext::RichTextController* controller = controller_.get();
    placeholderRuns_.clear();
    placeholderRunsKnown_ = false;
    connect(controller, &norv::richtext::RichTextController::documentChanged, this,
            [this](const norv::richtext::Delta& change) { notePlaceholderChange(change); });
    connect(controller, &norv::richtext::RichTextController::documentReplaced, this,
            [this] { placeholderRunsKnown_ = false; });
}

void NoteScreenState::notePlaceholderChange(const norv::richtext::Delta& change) {
    if (!placeholderRunsKnown_) return;
    // A change that may make, alter, split or join a hint has them read again; any other one moves them.
    // Text inserted at a hint's edge is not part of it: only an insert carrying the mark joins one.
    QList<qsizetype> shifts(placeholderRuns_.size(), 0);
    qsizetype at = 0;  // position in the document before the change
    for (const norv::richtext::Op& op : change.ops()) {
        if (op.attributes().contains(keys::placeholder)) {
            placeholderRunsKnown_ = false;
            return;
        }
        const qsizetype length = op.length();
        for (qsizetype i = 0; i < placeholderRuns_.size(); ++i) {
            const qsizetype start = placeholderRuns_[i].offset;
            const qsizetype end = start + placeholderRuns_[i].text.size();
            const bool touches =
                op.isInsert() ? at > start && at < end
                              : (op.isDelete() || op.hasAttributes()) && at <= end && at + length >= start;
            if (touches) {
                placeholderRunsKnown_ = false;
                return;
            }
            if (op.isInsert() && at <= start) shifts[i] += length;
            if (op.isDelete() && at + length < start) shifts[i] -= length;
        }
        if (!op.isInsert()) at += length;
    }
    for (qsizetype i = 0; i < placeholderRuns_.size(); ++i) placeholderRuns_[i].offset += shifts[i];
}

const QList<SlashPlaceholderInfo>& NoteScreenState::slashPlaceholders() {
    if (!placeholderRunsKnown_) {
        placeholderRuns_ =
            controller_ ? placeholdersOf(controller_->document()) : QList<SlashPlaceholderInfo>();
        placeholderRunsKnown_ = controller_ != nullptr;
    }
    return placeholderRuns_;
}

void NoteScreenState::handleSlashPlaceholderInteraction() {
    if (isInsertingPlaceholder || isRemovingPlaceholder) return;
    if (skipNextPlaceholderCheck) {
        skipNextPlaceholderCheck = false;
        return;
    }
    if (!controller_) return;
    // A copy: removing a hint below changes the list.
    const QList<SlashPlaceholderInfo> placeholders = slashPlaceholders();
    if (placeholders.isEmpty()) {
        cleanupPlaceholderLineAttributes(placeholders);
        return;
    }
    const TextSelection selection = controller_->selection();
    if (selection.start() >= 0 && selection.end() >= 0) {
        const qint64 candidates[] = {selection.baseOffset, selection.extentOffset, selection.baseOffset - 1,
                                     selection.extentOffset - 1};
        for (const qint64 candidate : candidates) {
            if (candidate < 0) continue;
            for (const SlashPlaceholderInfo& placeholder : placeholders) {
                if (placeholder.offset > candidate ||
                    candidate > placeholder.offset + placeholder.text.size())
                    continue;
                removePlaceholderRange(placeholder);
                cleanupPlaceholderLineAttributes(placeholders);
                return;
            }
        }
    }
    // A hint that text now follows on its line has been written around: it goes too.
    const QString text = controller_->document().toPlainText();
    for (const SlashPlaceholderInfo& placeholder : placeholders) {
        const qint64 end = placeholder.offset + placeholder.text.size();
        if (end < text.size() && text.at(end) != QLatin1Char('\n')) {
            removePlaceholderRange(placeholder);
            break;
        }
    }
    cleanupPlaceholderLineAttributes(placeholders);
}

void NoteScreenState::removePlaceholderRange(const SlashPlaceholderInfo& placeholder) {
    if (isRemovingPlaceholder) return;
    underPlaceholderGuard(isRemovingPlaceholder, [&] {
        controller_->replaceText(placeholder.offset, placeholder.text.size(), QString(),
                                 TextSelection::collapsed(placeholder.offset));
        clearPlaceholderLineAttributeForOffset(placeholder.offset);
        Q_EMIT inlineSelectionResetRequested();
    });
}

void NoteScreenState::applyPlaceholderLineAttributeForOffset(qint64 position) {
    if (const std::optional<qint64> start = placeholderLineStart(controller_->document(), position))
        placeholderLines.insert(*start);
}

void NoteScreenState::clearPlaceholderLineAttributeForOffset(qint64 position) {
    if (const std::optional<qint64> start = placeholderLineStart(controller_->document(), position))
        placeholderLines.remove(*start);
}

void NoteScreenState::cleanupPlaceholderLineAttributes(const QList<SlashPlaceholderInfo>& placeholders) {
    if (placeholderLines.isEmpty()) return;
    const norv::richtext::Document& document = controller_->document();
    QSet<qint64> active;
    for (const SlashPlaceholderInfo& placeholder : placeholders)
        if (const std::optional<qint64> start = placeholderLineStart(document, placeholder.offset))
            active.insert(*start);
    for (auto it = placeholderLines.begin(); it != placeholderLines.end();) {
        if (active.contains(*it)) {
            ++it;
            continue;
        }
        if (placeholderLineStart(document, *it)) skipNextPlaceholderCheck = true;
        it = placeholderLines.erase(it);
    }
}

void NoteScreenState::reinsertSlashPlaceholders(const QList<SlashPlaceholderInfo>& placeholders) {
    if (placeholders.isEmpty()) return;
    qint64 shift = 0;
    for (const SlashPlaceholderInfo& placeholder : placeholders) {
        const qint64 position =
            std::clamp<qint64>(placeholder.offset + shift, 0, controller_->document().length() - 1);
        putSlashPlaceholder(*this, position, placeholder.text, placeholder.attributes);
        shift += placeholder.text.size();
    }
}

qsizetype NoteScreenState::findLineStart(const QString& text, qsizetype position) {
    if (position <= 0) return 0;
    for (qsizetype i = std::min(position, text.size()) - 1; i >= 0; --i)
        if (text.at(i) == QLatin1Char('\n')) return i + 1;
    return 0;
}

}  // namespace app
