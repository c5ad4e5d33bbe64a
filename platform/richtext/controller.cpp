/*
 * Turns edits of a rich text document into Delta changes and keeps the document, selection, undo
 * history and offered snapshot in step with each other. Typing, formatting, composed changes, undo
 * and redo all end in apply(), which updates that state first and then emits signals and calls the
 * listeners. Replacing the whole document takes its own path, which also empties the history.
 * Since slots and listeners may edit again from inside an announcement, apply() counts its nesting
 * and reports the document as settled when the outermost change is done.
 */
#include "platform/richtext/controller.h"

#include <QPointer>
#include <algorithm>
#include <array>
#include <utility>

namespace norv::richtext {

namespace {

// Blocks that Enter on their last, empty line leaves instead of extending.
const std::array<QString, 3>& exitableBlockKeys() {
    // The order matters for a line that carries more than one of these keys: Enter removes the
    // first match and leaves the others for the next Enter.
    static const std::array<QString, 3> keys{keys::list, keys::blockquote, keys::codeBlock};
    return keys;
}

// The highest offset is the one just before the final line break. For "Hello\n", with length 6,
// offsets end up in 0 to 5, so a caret asked for at 9 lands at 5.
TextSelection clampSelection(TextSelection selection, qsizetype documentLength) {
    // The floor of 0 keeps the clamp bounds in order even for a length of 0.
    const qsizetype last = std::max<qsizetype>(documentLength - 1, 0);
    return {std::clamp<qsizetype>(selection.baseOffset, 0, last),
            std::clamp<qsizetype>(selection.extentOffset, 0, last)};
}

// A change that only retains without attributes changes nothing.
bool isNoOp(const Delta& change) {
    // Delta drops zero-length operations, so typing empty text over an empty range at 3 leaves a
    // lone retain of 3 and counts as no change. A retain with attributes is formatting and does
    // count.
    const auto& ops = change.ops();
    return ops.empty() || (ops.size() == 1 && ops.front().isRetain() && !ops.front().hasAttributes());
}

Attributes single(const QString& key, const QJsonValue& value) {
    Attributes attributes;
    attributes.insert(key, value);
    return attributes;
}

}  // namespace

RichTextController::RichTextController(Document document, TextSelection selection, QObject* parent)
    : QObject(parent), document_(std::move(document)) {
    // Has to follow the initialization of document_, whose length bounds the selection; the
    // parameter has been moved from by now.
    setSelectionSilently(selection);
}

RichTextController::~RichTextController() = default;

// Emits nothing, so a caller that has to announce the move compares the old and new selection
// itself.
void RichTextController::setSelectionSilently(TextSelection selection) {
    selection_ = clampSelection(selection, document_.length());
}

std::shared_ptr<const Document> RichTextController::snapshot() const {
    if (snapshot_) return snapshot_;
    return std::make_shared<const Document>(document_);
}

void RichTextController::offerSnapshot(std::shared_ptr<const Document> copy) {
    // The caller vouches that the copy equals document_; nothing is compared here. setDocument()
    // and apply() drop it before they alter the document.
    snapshot_ = std::move(copy);
}

// All state is replaced before the first signal, so a slot on documentReplaced already sees the
// new document, an empty history and the new selection.
void RichTextController::setDocument(Document document, std::optional<TextSelection> selection) {
    const TextSelection before = selection_;
    snapshot_.reset();
    document_ = std::move(document);
    history_.clear();
    toggledStyle_ = {};
    // Must come after the new document is in place, because the offsets are clamped to its length.
    setSelectionSilently(selection.value_or(TextSelection::collapsed(0)));
    emit documentReplaced();
    if (selection_ != before) emit selectionChanged(selection_);
    notifyListeners();
}

void RichTextController::updateSelection(TextSelection selection) {
    // The comparison uses the clamped value: asking for an offset past the end while the caret is
    // already there changes nothing, announces nothing and keeps the style set for typing.
    const TextSelection clamped = clampSelection(selection, document_.length());
    if (clamped == selection_) return;
    selection_ = clamped;
    toggledStyle_ = {};
    emit selectionChanged(selection_);
    notifyListeners();
}

void RichTextController::replaceText(qsizetype index, qsizetype length, const InsertData& data,
                                     std::optional<TextSelection> selection) {
    // The final line break always stays.
    const qsizetype last = document_.length() - 1;
    // With "Hello\n" the last index is 5, so an insert at 9 goes in at 5, ahead of the final
    // break. A removal of 10 from index 3 is cut to 2.
    index = std::clamp<qsizetype>(index, 0, last);
    length = std::clamp<qsizetype>(length, 0, last - index);

    Delta change;
    qsizetype inserted = 0;

    // An embed takes one position whatever it holds, so the caret moves on by 1.
    if (const auto* embed = std::get_if<Embed>(&data)) {
        change.retain(index).insert(*embed).remove(length);
        inserted = 1;
    } else {
        const QString& text = std::get<QString>(data);
        const Document::LinePosition at = document_.lineAt(index);
        const Line& line = document_.line(at.line);
        // A line's length includes its break: a line starting at 6 with length 4 has its break at
        // 9.
        const qsizetype lineBreak = at.start + line.length() - 1;
        const Attributes blockStyle = AttributeRegistry::blockOnly(line.attributes);

        bool handled = false;
        // The special cases are for a lone Enter with nothing selected. Longer text with breaks in
        // it, or Enter over a range, takes the general path below.
        if (text == QStringLiteral("\n") && length == 0) {
            if (line.isEmpty()) {
                const Attributes* next =
                    at.line + 1 < document_.lineCount() ? &document_.line(at.line + 1).attributes : nullptr;
                for (const QString& key : exitableBlockKeys()) {
                    if (!line.attributes.contains(key)) continue;
                    // The next line has the same value for this key, so the empty line sits inside
                    // the block and Enter extends the block.
                    if (next && next->value(key) == line.attributes.value(key)) continue;
                    // Block attributes sit on the line break, so a null there takes the line out
                    // of the block. No text is inserted and the caret stays where it is.
                    change.retain(lineBreak).retain(1, single(key, QJsonValue::Null));
                    handled = true;
                    break;
                }
            }
            if (!handled && index == lineBreak && line.attributes.contains(keys::header)) {
                // The heading keeps its text; the line after it starts plain.
                change.retain(index)
                    .insert(text, blockStyle)
                    .retain(1, single(keys::header, QJsonValue::Null));
                inserted = 1;
                handled = true;
            }
        }

        if (!handled) {
            Attributes inlineStyle;
            if (index > 0) {
                if (const auto before = document_.leafAt(index - 1); before && !before->node->isEmbed) {
                    inlineStyle = AttributeRegistry::inlineOnly(before->node->attributes);
                    // A link continues only when the text after the replaced range has the same
                    // link, so typing in the middle of a link extends it and typing at its end
                    // does not.
                    if (inlineStyle.contains(keys::link)) {
                        const auto after = document_.leafAt(index + length);
                        if (!after ||
                            after->node->attributes.value(keys::link) != inlineStyle.value(keys::link))
                            inlineStyle.remove(keys::link);
                    }
                }
            }
            // The set style wins over the inherited one. apply() does not clear it when it moves
            // the caret, so it also holds for the characters typed after this one.
            inlineStyle = composeAttributes(inlineStyle, toggledStyle_);

            change.retain(index);
            qsizetype from = 0;
            // Cuts the text at its breaks, since inline style belongs to the text and block style
            // to the breaks: "ab\ncd" becomes "ab" inline, a break with the line's block style,
            // then "cd" inline.
            while (from < text.size()) {
                const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), from);
                const qsizetype pieceEnd = lineEnd < 0 ? text.size() : lineEnd;
                if (pieceEnd > from) change.insert(text.mid(from, pieceEnd - from), inlineStyle);
                if (lineEnd < 0) break;
                change.insert(QStringLiteral("\n"), blockStyle);
                from = lineEnd + 1;
            }
            change.remove(length);
            inserted = text.size();
        }
    }

    apply(change, selection.value_or(TextSelection::collapsed(index + inserted)), ChangeSource::Local, true);
}

void RichTextController::formatText(qsizetype index, qsizetype length, const Attribute& attribute) {
    const qsizetype total = document_.length();
    index = std::clamp<qsizetype>(index, 0, total - 1);
    // Unlike in replaceText(), the range may include the final line break, because formatting does
    // not remove it.
    length = std::clamp<qsizetype>(length, 0, total - index);
    const QJsonValue value = attribute.isUnset() ? QJsonValue(QJsonValue::Null) : attribute.value;
    const Attributes format = single(attribute.key, value);

    Delta change;
    if (attribute.scope == AttributeScope::Block) {
        const qsizetype firstLine = document_.lineAt(index).line;
        // Looks at the last position covered, not the one after it. In "ab\ncd\n" a range of 3
        // from 0 ends on the first break, so the second line stays untouched.
        const qsizetype lastLine = length == 0 ? firstLine : document_.lineAt(index + length - 1).line;
        qsizetype position = 0;
        for (qsizetype i = firstLine; i <= lastLine; ++i) {
            const qsizetype lineBreak = document_.lineStart(i) + document_.line(i).length() - 1;
            // Retains count from the end of the previous one. For breaks at 2 and 5 this gives
            // retain 2, format 1, retain 2, format 1.
            change.retain(lineBreak - position).retain(1, format);
            position = lineBreak + 1;
        }
    } else if (length == 0) {
        // Nothing to format yet: the style waits for the next typed text (a null removes the key then).
        toggledStyle_.insert(attribute.key, value);
        notifyListeners();
        return;
    } else {
        // Offsets in the plain text are used as document positions below.
        const QString& plain = document_.toPlainText();
        change.retain(index);
        const qsizetype end = index + length;
        qsizetype from = index;
        while (from < end) {
            qsizetype lineBreak = plain.indexOf(QLatin1Char('\n'), from);
            if (lineBreak < 0 || lineBreak > end) lineBreak = end;
            // A range over "ab\ncd" gives a formatted 2, a plain 1 for the break and a formatted
            // 2. An empty line gives a count of 0, which Delta ignores.
            change.retain(lineBreak - from, format);
            if (lineBreak < end) change.retain(1);
            from = lineBreak + 1;
        }
    }
    apply(change, std::nullopt, ChangeSource::Local, true);
}

void RichTextController::formatSelection(const Attribute& attribute) {
    formatText(selection_.start(), selection_.end() - selection_.start(), attribute);
}

Attributes RichTextController::selectionStyle() const {
    const Attributes style =
        document_.collectStyle(selection_.start(), selection_.end() - selection_.start());
    return composeAttributes(style, toggledStyle_);
}

void RichTextController::compose(const Delta& change, std::optional<TextSelection> selection,
                                 ChangeSource source) {
    // Only local changes become undo steps; one passed in with the History source is applied and
    // announced but not recorded.
    apply(change, selection, source, source == ChangeSource::Local);
}

void RichTextController::setReadOnly(bool readOnly) {
    if (readOnly_ == readOnly) return;
    readOnly_ = readOnly;
    emit readOnlyChanged(readOnly_);
    notifyListeners();
}

void RichTextController::undo() {
    const auto entry = history_.takeUndo();
    if (!entry) return;
    // Changes made by listeners while the step is replayed must not join a neighbouring step.
    history_.cutOff();
    // Replayed without recording, and with the stored selection instead of one worked out from the
    // change.
    apply(entry->undo, entry->selectionBefore, ChangeSource::History, false);
    history_.cutOff();
}

void RichTextController::redo() {
    const auto entry = history_.takeRedo();
    if (!entry) return;
    history_.cutOff();
    apply(entry->change, entry->selectionAfter, ChangeSource::History, false);
    history_.cutOff();
}

RichTextController::ListenerId RichTextController::addListener(Listener listener) {
    // Ids count up and are not handed out again after a removal, so an old id cannot remove a
    // later listener.
    const ListenerId id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return id;
}

void RichTextController::removeListener(ListenerId id) {
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// Updates the document, selection and history before the first signal, so whoever reacts sees them
// agree. A change that does nothing can still move the selection, and the listeners run either
// way.
void RichTextController::apply(const Delta& change, std::optional<TextSelection> selection,
                               ChangeSource source, bool record) {
    const TextSelection before = selection_;
    const bool changes = !isNoOp(change);
    Delta undo;
    if (changes) {
        snapshot_.reset();
        // Composing hands back the inverse change, which is what undo replays later.
        undo = document_.compose(change);
    }

    // Without a given selection, both ends move with the text around them: a caret at 4 goes to 7
    // when three characters are inserted at 0.
    TextSelection after = selection ? *selection
                                    : TextSelection{change.transformPosition(before.baseOffset),
                                                    change.transformPosition(before.extentOffset)};
    after = clampSelection(after, document_.length());

    // Recorded before anything is announced, so an edit made by a listener enters the history
    // after the one it answers.
    if (changes && record) history_.record(change, undo, before, after);
    selection_ = after;
    // A slot or listener may delete the controller; members are touched after each announcement
    // only while this pointer still holds.
    const QPointer<RichTextController> self(this);
    ++applyDepth_;
    if (changes) {
        unsettled_ = true;
        emit documentChanged(change, source);
    }
    if (self && selection_ != before) emit selectionChanged(selection_);
    if (self) notifyListeners();
    if (!self) return;
    // A listener's edit takes the depth from 1 to 2 and back to 1, which emits nothing; the return
    // to 0 does. The flag is cleared before the signal goes out, so an edit made in answer to it
    // starts a round of its own.
    if (--applyDepth_ == 0 && std::exchange(unsettled_, false)) emit changesSettled();
}

void RichTextController::notifyListeners() {
    // A snapshot: listeners added now start with the next notification, removed ones are skipped.
    const auto snapshot = listeners_;
    for (const auto& [id, listener] : snapshot) {
        const bool present = std::any_of(listeners_.begin(), listeners_.end(),
                                         [id = id](const auto& entry) { return entry.first == id; });
        if (present) listener();
    }
}

}  // namespace norv::richtext
