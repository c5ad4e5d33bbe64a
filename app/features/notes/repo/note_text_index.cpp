/*
 * Keeps notes in memory in the forms a search compares, and collects the row changes reported
 * since they were read. Changes gather in pending_ under mutex_ until takePending() fetches them;
 * the table's own methods take no lock, and acquire() and release() hand out turns one at a time.
 * texts_ holds the notes by id and order_ their sequence, and both must hold the same ids, because
 * ordered() looks each one up without a check. A note whose first text cannot be worked out from
 * its row is reported to the caller, and setFirstText() fills it in later.
 */
#include "app/features/notes/repo/note_text_index.h"

#include <QByteArray>
#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QMutexLocker>
#include <utility>

#include "platform/text/like_pattern.h"

namespace app {

// read() looks these columns up by name; one left out here would be read as an empty or false
// value.
const QString NoteTextIndex::kSelect = QStringLiteral("id, creator_id, is_shared, title, content");
// The alias first_text is the key that setFirstText() reads, so the two must change together.
const QString NoteTextIndex::kFirstTextSelect = QStringLiteral("id, first_text:content->0->>insert");

namespace {

std::string likeForm(const QString& text) {
    const QByteArray utf8 = norv::likeInput(text);
    std::string folded;
    // Only a pointer and a length are passed, so the byte array has to stay alive in its own
    // variable during the call.
    norv::likeText(utf8.constData(), utf8.size(), true, folded);
    return folded;
}

// A QString's block: its header, characters and terminating NUL.
qsizetype stringHeapBytes(const QString& text) {
    return text.isEmpty() ? 0
                          : qsizetype(sizeof(QArrayData)) + (text.capacity() + 1) * qsizetype(sizeof(QChar));
}

}  // namespace

// Stores just a length when the folded text is the beginning of the packed one: "plan" within
// "plan b" gives prefix_ 4 and no copy. Otherwise, as for a non-empty form of a text held in
// UTF-16, whose lowerUtf8() is empty, it keeps its own string.
LikeForm::LikeForm(std::string folded, const note_search::PackedText& within) : null_(false) {
    const std::string_view lower = within.lowerUtf8();
    if (lower.substr(0, folded.size()) == folded)
        prefix_ = qsizetype(folded.size());
    else
        own_ = std::move(folded);
}

std::string_view LikeForm::view(const note_search::PackedText& within) const {
    // `within` must be the text given to the constructor, unchanged, since the prefix is only a
    // length into it. Zero is a valid prefix and stands for an empty text. The view must not
    // outlive the storage it points to.
    return prefix_ >= 0 ? within.lowerUtf8().substr(0, size_t(prefix_)) : std::string_view(own_);
}

qsizetype LikeForm::heapBytes() const {
    // Short texts live inside the string itself.
    return own_.capacity() > std::string().capacity() ? qsizetype(own_.capacity()) + 1 : 0;
}

qsizetype NoteText::memoryBytes() const {
    // A creator's id that other texts share is theirs as much as this one's.
    return qsizetype(sizeof(NoteText)) + stringHeapBytes(id) +
           (creatorId.isDetached() ? stringHeapBytes(creatorId) : 0) + title.heapBytes() +
           content.heapBytes() + content.signaturesHeapBytes() + likeTitle.heapBytes() +
           likeFirstText.heapBytes();
}

// Waits until no other caller has the turn. Each acquire() needs one release(); without it busy_
// stays set and later callers wait on.
QCoro::Task<void> NoteTextIndex::acquire() {
    if (!busy_) {
        busy_ = true;
        co_return;
    }
    // A QPromise cannot be copied, so the queue and this coroutine share it by pointer. Waiters
    // are appended here and taken from the front in release(), which serves them in order of
    // arrival.
    auto turn = std::make_shared<QPromise<void>>();
    turn->start();
    waiting_.append(turn);
    auto waiting = turn->future();
    co_await waiting;
}

void NoteTextIndex::release() {
    if (waiting_.isEmpty()) {
        busy_ = false;
        return;
    }
    // Handed over: the next search runs when its turn's future reports, still with busy_ set.
    waiting_.takeFirst()->finish();
}

bool NoteTextIndex::track(norv::backend::Transport& transport) {
    if (!subscribed_) {
        // Set before the attempt and never reset here, so there is one attempt only: if it yields
        // no subscription, later calls return false without trying again.
        subscribed_ = true;
        subscription_ = transport.subscribeRows(
            QStringLiteral("notes"), {},
            [this](const norv::backend::RowChanges& changes) { noteChanges(changes); });
        // The callback captures `this`, so the index must outlive the subscription it holds.
        tracked_ = subscription_ != nullptr;
    }
    return tracked_;
}

void NoteTextIndex::noteChanges(const norv::backend::RowChanges& changes) {
    QMutexLocker lock(&mutex_);
    for (const QString& key : changes.keys) pending_.keys.insert(key);
    // Flags are only ever raised here, and keys are a set, so several reports before a search
    // merge into one without losing any.
    pending_.deleted = pending_.deleted || changes.deleted;
    pending_.everything = pending_.everything || changes.everything;
}

NoteTextIndex::Pending NoteTextIndex::takePending() {
    QMutexLocker lock(&mutex_);
    // Reads and empties in one step under the lock: a change reported afterwards goes into the
    // fresh Pending and is seen by the next call.
    return std::exchange(pending_, Pending{});
}

void NoteTextIndex::clear() {
    texts_.clear();
    order_.clear();
    // ordered_ may still hold pointers to the removed texts; the cleared flag makes ordered()
    // rebuild it before handing it out.
    orderedValid_ = false;
    user_.reset();
}

NoteText NoteTextIndex::read(const QJsonObject& row, bool& needsEngine) {
    const QJsonValue title = row.value(QStringLiteral("title"));
    const QJsonValue content = row.value(QStringLiteral("content"));
    NoteText text;
    text.id = row.value(QStringLiteral("id")).toString();
    text.creatorId = row.value(QStringLiteral("creator_id")).toString();
    text.shared = row.value(QStringLiteral("is_shared")).toBool();
    text.readable = title.isString() && content.isArray();
    text.title = note_search::PackedText(title.toString());
    text.content = note_search::PackedText(note_search::extractContent(content));
    // Comes after both texts are packed, as it merges the signatures they hold by then.
    note_search::PackedText::shareSignatures(text.title, text.content);
    // The packed title must exist first, since the form may be stored as a prefix of it. A title
    // that is not a string keeps the default form.
    if (title.isString()) text.likeTitle = LikeForm(likeForm(title.toString()), text.title);
    // `content->0->>insert` where it needs no engine: nothing, a text, a truth value. Numbers, objects and
    // lists take the engine's own writing of them.
    needsEngine = false;
    // An empty list is covered too: at(0) gives an undefined value there, which is no object.
    const QJsonValue first = content.isArray() && content.toArray().at(0).isObject()
                                 ? content.toArray().at(0).toObject().value(QStringLiteral("insert"))
                                 : QJsonValue(QJsonValue::Undefined);
    if (first.isString())
        text.likeFirstText = LikeForm(likeForm(first.toString()), text.content);
    else if (first.isBool())
        text.likeFirstText = LikeForm(
            likeForm(first.toBool() ? QStringLiteral("true") : QStringLiteral("false")), text.content);
    else
        needsEngine = first.isDouble() || first.isObject() || first.isArray();
    return text;
}

bool NoteTextIndex::put(const QJsonObject& row) {
    bool needsEngine = false;
    NoteText text = read(row, needsEngine);
    // A known id keeps its place in the order and only its text is replaced; a new one goes to the
    // end.
    if (!texts_.contains(text.id)) order_.append(text.id);
    texts_.insert(text.id, std::move(text));
    orderedValid_ = false;
    return needsEngine;
}

// Fills a separate Batch and leaves the index untouched until replace() takes it over. Of rows
// with the same id the last one's text wins, at the place of the first.
NoteTextIndex::Batch NoteTextIndex::readAll(const QJsonArray& rows) {
    Batch batch;
    batch.texts.reserve(rows.size());
    // Most notes are the user's own: each creator's id is held once, not once a note.
    QSet<QString> creators;
    for (const QJsonValue& value : rows) {
        bool needsEngine = false;
        NoteText text = read(value.toObject(), needsEngine);
        // insert() returns the element already in the set when there is one, so equal ids end up
        // sharing one block of characters.
        text.creatorId = *creators.insert(text.creatorId);
        if (needsEngine) batch.engineFirstTexts.append(text.id);
        if (!batch.texts.contains(text.id)) batch.order.append(text.id);
        batch.texts.insert(text.id, std::move(text));
    }
    return batch;
}

// Takes over the texts and the order only; the ids in engineFirstTexts are the caller's to act on.
void NoteTextIndex::replace(Batch batch) {
    texts_ = std::move(batch.texts);
    order_ = std::move(batch.order);
    orderedValid_ = false;
}

void NoteTextIndex::setFirstText(const QJsonObject& row) {
    const auto found = texts_.find(row.value(QStringLiteral("id")).toString());
    // The note may have left the table by the time its first text arrives.
    if (found == texts_.end()) return;
    const QJsonValue first = row.value(QStringLiteral("first_text"));
    // An object or a list comes as its JSON text, which was written compact.
    if (first.isString())
        found->likeFirstText = LikeForm(likeForm(first.toString()), found->content);
    else if (first.isObject())
        found->likeFirstText = LikeForm(
            likeForm(QString::fromUtf8(QJsonDocument(first.toObject()).toJson(QJsonDocument::Compact))),
            found->content);
    else if (first.isArray())
        found->likeFirstText = LikeForm(
            likeForm(QString::fromUtf8(QJsonDocument(first.toArray()).toJson(QJsonDocument::Compact))),
            found->content);
    else
        found->likeFirstText = LikeForm();
}

void NoteTextIndex::remove(const QString& id) {
    // Stops before the linear search through order_ when the id is unknown.
    if (!texts_.remove(id)) return;
    order_.removeOne(id);
    orderedValid_ = false;
}

void NoteTextIndex::keepOnly(const QSet<QString>& ids) {
    // When nothing was removed, the order and the pointers built from it are still right, so both
    // are kept.
    if (texts_.removeIf(
            [&](const QHash<QString, NoteText>::iterator& it) { return !ids.contains(it.key()); }) == 0)
        return;
    order_.removeIf([&](const QString& id) { return !ids.contains(id); });
    orderedValid_ = false;
}

qsizetype NoteTextIndex::memoryBytes() const {
    qsizetype bytes = 0;
    // Each text counts its own structure and blocks; what follows adds the containers around them.
    for (const NoteText& text : texts_) bytes += text.memoryBytes();
    // The table's slots (a key beside each text, a byte of offset per bucket), the order's list (its ids
    // share the texts' blocks) and the ordered pointers.
    bytes += texts_.size() * qsizetype(sizeof(QString)) + texts_.capacity();
    bytes += order_.capacity() * qsizetype(sizeof(QString)) + ordered_.capacity() * qsizetype(sizeof(void*));
    return bytes;
}

const QList<const NoteText*>& NoteTextIndex::ordered() {
    if (!orderedValid_) {
        // Pointers into the table stay valid until it changes.
        ordered_.clear();
        ordered_.reserve(order_.size());
        // Every id in order_ must be in texts_, as the result of constFind() is used without a
        // test. The pointers refer to entries of the table, so callers must not keep them past its
        // next change.
        for (const QString& id : std::as_const(order_)) ordered_.append(&*texts_.constFind(id));
        orderedValid_ = true;
    }
    return ordered_;
}

}  // namespace app
