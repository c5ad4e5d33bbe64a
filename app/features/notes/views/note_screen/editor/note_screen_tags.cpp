// Hashtags of the open note marked with the inline "tag" attribute, line by line as their text changes.
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "app/common/utils/tag_utils.h"
#include "app/features/notes/views/note_screen/note_screen_state.h"
#include "platform/richtext/attribute.h"
#include "platform/richtext/controller.h"
#include "platform/richtext/delta.h"
#include "platform/richtext/document.h"

namespace app {

namespace {

using norv::richtext::Attribute;
using norv::richtext::Delta;
using norv::richtext::Line;
using norv::richtext::Op;

const QString kTagKey = QStringLiteral("tag");
constexpr qsizetype kWholeDocument = std::numeric_limits<qsizetype>::max() / 4;
// The text one marking reads at most (whole lines, at least one): the lines after it are read on the next
// turns of the event loop. Read at once, a note of a megabyte holds the window for a frame or more.
constexpr qsizetype kMarkedLengthPerTurn = 32'768;

// One marked run of a line: [start, end) from the line's start, and its "tag" value.
struct TagRun {
    qsizetype start = 0;
    qsizetype end = 0;
    QJsonValue value;

    bool operator==(const TagRun&) const = default;
};

// The runs a line's text calls for: every hashtag whose body keeps something after normalising.
QList<TagRun> wantedRuns(const QString& lineText) {
    QList<TagRun> runs;
    for (const TagMatch& match : findTagMatches(lineText)) {
        const QString tag = normalizeTag(match.body);
        if (!tag.isEmpty()) runs.append({match.start, match.end, tag});
    }
    return runs;
}

// The runs a line carries now; neighbouring leaves with the same value make one run.
QList<TagRun> markedRuns(const Line& line) {
    QList<TagRun> runs;
    qsizetype position = 0;
    for (const norv::richtext::Leaf& leaf : line.leaves) {
        const QJsonValue value = leaf.attributes.value(kTagKey);
        const qsizetype end = position + leaf.length();
        if (!value.isUndefined() && !value.isNull()) {
            if (!runs.isEmpty() && runs.last().end == position && runs.last().value == value)
                runs.last().end = end;
            else
                runs.append({position, end, value});
        }
        position = end;
    }
    return runs;
}

// A change made only of retains that set or clear "tag": what the marking itself writes.
bool onlyTags(const Delta& change) {
    return std::all_of(change.ops().begin(), change.ops().end(), [](const Op& op) {
        if (!op.isRetain()) return false;
        const norv::richtext::Attributes& attributes = op.attributes();
        return attributes.isEmpty() || (attributes.size() == 1 && attributes.contains(kTagKey));
    });
}

}  // namespace

void NoteScreenState::watchTagChanges() {
    norv::richtext::RichTextController* controller = controller_.get();
    // A new document: every line is to be looked at once.
    tagDirtyFrom_ = 0;
    tagDirtyTo_ = kWholeDocument;
    connect(controller, &norv::richtext::RichTextController::documentChanged, this,
            [this](const Delta& change) { noteTagChange(change); });
    connect(controller, &norv::richtext::RichTextController::documentReplaced, this, [this] {
        tagDirtyFrom_ = 0;
        tagDirtyTo_ = kWholeDocument;
    });
}

void NoteScreenState::noteTagChange(const Delta& change) {
    // The marking's own formats change no text and leave the lines they touch as wanted.
    if (isApplyingTagStyles && onlyTags(change)) return;
    // What was waiting moves with the change.
    if (tagDirtyFrom_ < tagDirtyTo_) {
        tagDirtyFrom_ = change.transformPosition(tagDirtyFrom_, true);
        tagDirtyTo_ = tagDirtyTo_ >= kWholeDocument ? kWholeDocument : change.transformPosition(tagDirtyTo_);
    }
    // Positions of the new document whose line's text or "tag" marks this change touched.
    qsizetype position = 0;
    const auto touch = [this](qsizetype from, qsizetype to) {
        if (tagDirtyFrom_ >= tagDirtyTo_) {
            tagDirtyFrom_ = from;
            tagDirtyTo_ = to;
        } else {
            tagDirtyFrom_ = std::min(tagDirtyFrom_, from);
            tagDirtyTo_ = std::max(tagDirtyTo_, to);
        }
    };
    for (const Op& op : change.ops()) {
        if (op.isDelete()) {
            // The two ends now meet on one line.
            touch(position, position + 1);
        } else if (op.isInsert()) {
            // The character after the insert too: text inserted before a line's start (a line break, say)
            // changes the text of that line as well.
            touch(position, position + op.length() + 1);
            position += op.length();
        } else {
            if (op.attributes().contains(kTagKey)) touch(position, position + op.length());
            position += op.length();
        }
    }
}

void NoteScreenState::applyInlineTagStyles() {
    if (isApplyingTagStyles) return;
    norv::richtext::RichTextController* controller = controller_.get();
    if (!controller) return;
    const norv::richtext::Document& document = controller->document();
    const qsizetype length = document.length();
    if (length == 0) return;
    const qsizetype from = std::clamp<qsizetype>(tagDirtyFrom_, 0, length - 1);
    const qsizetype to = std::clamp<qsizetype>(tagDirtyTo_, 0, length);
    const qsizetype dirtyTo = tagDirtyTo_;
    tagDirtyFrom_ = tagDirtyTo_ = 0;
    if (from >= to) return;
    const qsizetype firstLine = document.lineAt(from).line;
    const qsizetype lastLine = document.lineAt(to - 1).line;

    // Every line is read before anything changes; a line whose marks are as its text wants stays untouched.
    struct Remark {
        qsizetype start;
        qsizetype textLength;
        bool clear;
        QList<TagRun> runs;
    };
    QList<Remark> remarks;
    qsizetype lineStart = document.lineStart(firstLine);
    qsizetype read = 0;
    for (qsizetype i = firstLine; i <= lastLine && read < kMarkedLengthPerTurn; ++i) {
        const Line& line = document.line(i);
        const QList<TagRun> wanted = wantedRuns(line.plainText());
        const QList<TagRun> marked = markedRuns(line);
        if (wanted != marked) remarks.append({lineStart, line.length() - 1, !marked.isEmpty(), wanted});
        lineStart += line.length();
        read += line.length();
    }
    // The lines left wait as changed ones do, from before the marking below: a change made in answer to it
    // moves them.
    if (lineStart < to) {
        tagDirtyFrom_ = lineStart;
        tagDirtyTo_ = dirtyTo;
        scheduleTagMarkingTurn();
    }
    if (remarks.isEmpty()) return;

    // All lines in one change: the editor lays its text out once for the marking, not once per run. On a
    // line that had marks, what lies outside the wanted runs is cleared.
    Delta change;
    qsizetype position = 0;
    const norv::richtext::Attributes cleared{{kTagKey, QJsonValue(QJsonValue::Null)}};
    for (const Remark& remark : std::as_const(remarks)) {
        qsizetype at = 0;  // in the line
        change.retain(remark.start - position);
        for (const TagRun& run : remark.runs) {
            if (run.start > at) {
                if (remark.clear)
                    change.retain(run.start - at, cleared);
                else
                    change.retain(run.start - at);
            }
            change.retain(run.end - run.start, norv::richtext::Attributes{{kTagKey, run.value}});
            at = run.end;
        }
        if (remark.clear && remark.textLength > at) change.retain(remark.textLength - at, cleared);
        position = remark.start + std::max(at, remark.clear ? remark.textLength : at);
    }

    isApplyingTagStyles = true;
    const norv::richtext::TextSelection selection = controller->selection();
    const QPointer<norv::richtext::RichTextController> editor(controller);
    controller->compose(change);
    if (editor) controller->updateSelection(selection);
    isApplyingTagStyles = false;
}

void NoteScreenState::scheduleTagStyleRefresh() {
    // After the current frame, once the editor shows the new document; a state gone by then does nothing.
    QTimer::singleShot(0, this, [this] { applyInlineTagStyles(); });
}

void NoteScreenState::scheduleTagMarkingTurn() {
    // A timer of its own, not a posted call: a zero timer waits until nothing else is posted, so the turns
    // never keep paints, layout steps and other timers waiting behind them.
    if (!tagMarkingTurn_) {
        tagMarkingTurn_ = new QTimer(this);
        tagMarkingTurn_->setSingleShot(true);
        tagMarkingTurn_->setInterval(0);
        connect(tagMarkingTurn_, &QTimer::timeout, this, [this] { applyInlineTagStyles(); });
    }
    if (!tagMarkingTurn_->isActive()) tagMarkingTurn_->start();
}

}  // namespace app
