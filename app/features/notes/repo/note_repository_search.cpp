#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QStringList>
#include <QtDebug>
#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/common/console.h"
#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/repo/note_search.h"
#include "app/features/notes/repo/note_text_index.h"
#include "platform/async/background.h"
#include "platform/backend/filter_parser.h"
#include "platform/text/like_pattern.h"
#include "platform/text/text_similarity.h"

namespace app {

namespace {

const QString kSearchSelect = QStringLiteral("*, note_likes: note_likes (count)");
// Past this many rows to read again, one read of every visible note is cheaper than a long id list.
constexpr qsizetype kMostRowsByIds = 500;

QString visibilityFilter(const QString& userId, bool includeShared) {
    const QString own = QStringLiteral("creator_id.eq.") + norv::backend::quoteFilterValue(userId);
    return includeShared ? QStringLiteral("is_shared.eq.true,") + own : own;
}

// The engine's text of `content->0->>insert` for the rows whose first insert is not a text.
QCoro::Task<void> readFirstTexts(norv::backend::BackendClient client, NoteTextIndex& index, QStringList ids) {
    for (qsizetype from = 0; from < ids.size(); from += kMostRowsByIds) {
        auto rows = client.from(QStringLiteral("notes"))
                        .select(NoteTextIndex::kFirstTextSelect)
                        .inFilter(QStringLiteral("id"), ids.mid(from, kMostRowsByIds))
                        .execute();
        for (const QJsonValue& row : (co_await rows).toArray()) index.setFirstText(row.toObject());
    }
}

// Brings `index` up to date with the own and shared notes of `userId`. Every call sends a request: the
// embedded engine tells of other processes' writes before it answers, so the texts are never older than
// the call.
QCoro::Task<void> refreshTexts(norv::backend::BackendClient client, NoteTextIndex& index, QString userId) {
    const QString visible = visibilityFilter(userId, true);
    // The row rules read the signed-in user: the texts hold for one pair.
    const QString reader = userId + u'|' + client.transport()->userId();
    const bool tracked = index.track(*client.transport());
    QStringList engineFirstTexts;
    if (tracked && index.user() == reader) {
        auto request = client.from(QStringLiteral("notes")).select(QStringLiteral("id")).limit(0).execute();
        co_await request;
        const NoteTextIndex::Pending pending = index.takePending();
        if (!pending.everything && pending.keys.size() <= kMostRowsByIds) {
            if (pending.deleted) {
                auto ids = client.from(QStringLiteral("notes"))
                               .select(QStringLiteral("id"))
                               .orFilter(visible)
                               .execute();
                QSet<QString> kept;
                for (const QJsonValue& row : (co_await ids).toArray())
                    kept.insert(row.toObject().value(QStringLiteral("id")).toString());
                index.keepOnly(kept);
            }
            if (!pending.keys.isEmpty()) {
                auto changed = client.from(QStringLiteral("notes"))
                                   .select(NoteTextIndex::kSelect)
                                   .orFilter(visible)
                                   .inFilter(QStringLiteral("id"), pending.keys)
                                   .execute();
                QSet<QString> read;
                for (const QJsonValue& value : (co_await changed).toArray()) {
                    const QJsonObject row = value.toObject();
                    read.insert(row.value(QStringLiteral("id")).toString());
                    if (index.put(row)) engineFirstTexts.append(row.value(QStringLiteral("id")).toString());
                }
                // Gone, or no longer visible.
                for (const QString& key : pending.keys)
                    if (!read.contains(key)) index.remove(key);
            }
            auto readingFirstTexts = readFirstTexts(client, index, engineFirstTexts);
            co_await readingFirstTexts;
            co_return;
        }
    }
    // What was noticed before this read is in its answer; what comes later is for the next call.
    index.takePending();
    index.clear();
    auto all =
        client.from(QStringLiteral("notes")).select(NoteTextIndex::kSelect).orFilter(visible).execute();
    QJsonArray rows = (co_await all).toArray();
    // Thousands of notes take seconds to read: off the GUI thread, which only takes the result over.
    auto reading = norv::runInBackground(
        [rows = std::move(rows)]() mutable { return NoteTextIndex::readAll(std::exchange(rows, {})); });
    NoteTextIndex::Batch batch = co_await reading;
    engineFirstTexts = std::move(batch.engineFirstTexts);
    index.replace(std::move(batch));
    auto readingFirstTexts = readFirstTexts(client, index, engineFirstTexts);
    co_await readingFirstTexts;
    if (tracked) index.setUser(reader);
}

// ilike as the backend's filter reads it: `*` stands for `%`.
std::vector<norv::LikePattern> likePatterns(const QStringList& patterns) {
    std::vector<norv::LikePattern> prepared;
    for (QString pattern : patterns) {
        pattern.replace(u'*', u'%');
        const QByteArray utf8 = norv::likeInput(pattern);
        prepared.emplace_back(utf8.constData(), utf8.size(), true);
    }
    return prepared;
}

// `title ilike p or content->0->>insert ilike p` for any p; NULL matches nothing.
bool titleOrFirstTextMatches(const NoteText& text, const std::vector<norv::LikePattern>& patterns) {
    std::optional<QString> title;
    std::optional<QString> first;
    for (const norv::LikePattern& pattern : patterns) {
        if (!text.likeTitle.isNull() && pattern.matches(text.likeTitle.view(text.title), title)) return true;
        if (!text.likeFirstText.isNull() && pattern.matches(text.likeFirstText.view(text.content), first))
            return true;
    }
    return false;
}

struct ScoredNote {
    const NoteText* text;
    // The whitespace-free lowered texts the scores are taken on.
    QString title;
    QString content;
    double score = 0;
};

}  // namespace

QCoro::Task<QList<NoteModel>> NoteRepository::searchNotes(QString keyword, QString question, QString userId,
                                                          bool includeShared) {
    using namespace note_search;
    std::exception_ptr failure;
    QList<NoteModel> result;
    auto acquiring = texts_->acquire();
    co_await acquiring;
    try {
        const QString k = keyword.trimmed();
        const SearchPatterns patterns = searchPatterns(k);
        printLine(QStringLiteral("Search patterns: Original: ") + patterns.original +
                  QStringLiteral(", NoSpace: ") + patterns.noSpace + QStringLiteral(", Flexible: ") +
                  patterns.flexible);
        auto refreshing = refreshTexts(client_, *texts_, userId);
        co_await refreshing;
        QList<const NoteText*> notes;
        for (const NoteText* text : texts_->ordered())
            if (text->creatorId == userId || (includeShared && text->shared)) notes.append(text);

        QList<const NoteText*> rows;
        const std::vector<norv::LikePattern> word = likePatterns(patterns.word);
        for (const NoteText* text : notes)
            if (titleOrFirstTextMatches(*text, word)) rows.append(text);
        if (rows.size() < 3) {
            QSet<const NoteText*> seen(rows.cbegin(), rows.cend());
            const std::vector<norv::LikePattern> wider = likePatterns({patterns.original, patterns.flexible});
            for (const NoteText* text : notes)
                if (!seen.contains(text) && titleOrFirstTextMatches(*text, wider)) rows.append(text);
        }
        // Counts only: printing every row's JSON cost more than the search itself on large folders.
        printLine(QStringLiteral("////// Search Note response (first query)////"));
        printLine(QString::number(rows.size()));

        if (rows.isEmpty()) {
            rows = notes;
            printLine(QStringLiteral("////// Search Note response (second query - all notes)////"));
            printLine(QStringLiteral("Total notes to filter: ") + QString::number(rows.size()));
        }

        QList<ScoredNote> kept;
        const QString q = withoutWhitespace(question);
        const RelevanceTest relevance(k, question);
        for (const NoteText* text : std::as_const(rows)) {
            if (!relevance.mayMatch(text->title, text->content)) continue;
            LoweredText title = text->title.unpack();
            LoweredText content = text->content.unpack();
            if (!relevance.matches(title, content)) continue;
            if (!text->readable) {
                // Reading the row as a note fails; the full row gives the error its own words.
                auto row = client_.from(QStringLiteral("notes"))
                               .select(kSearchSelect)
                               .eq(QStringLiteral("id"), text->id)
                               .execute();
                for (const QJsonValue& value : (co_await row).toArray())
                    NoteModel::fromJson(withEmbeddedLikes(value.toObject()));
            }
            kept.append({text, std::move(title.compact), std::move(content.compact)});
        }
        printLine(QStringLiteral("////// Filtered Notes count ////"));
        printLine(QString::number(kept.size()));

        for (ScoredNote& entry : kept) {
            const QString& t = entry.title;
            const QString& c = entry.content;
            const double titleScore = !t.isEmpty() && !q.isEmpty() ? similarity_->similarity(t, q) : 0.0;
            const double contentScore = !c.isEmpty() && !q.isEmpty() ? similarity_->similarity(c, q) : 0.0;
            entry.score = 0.3 * titleScore + 0.7 * contentScore + 0.2;
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const ScoredNote& a, const ScoredNote& b) { return a.score > b.score; });
        QStringList best;
        for (qsizetype i = 0; i < kept.size() && i < 10; ++i) best.append(kept[i].text->id);
        if (!best.isEmpty()) {
            auto full = client_.from(QStringLiteral("notes"))
                            .select(kSearchSelect)
                            .inFilter(QStringLiteral("id"), best)
                            .execute();
            QHash<QString, QJsonObject> byId;
            for (const QJsonValue& value : (co_await full).toArray()) {
                const QJsonObject row = value.toObject();
                byId.insert(row.value(QStringLiteral("id")).toString(), row);
            }
            for (const QString& id : std::as_const(best)) {
                const auto found = byId.constFind(id);
                if (found != byId.cend()) result.append(NoteModel::fromJson(withEmbeddedLikes(*found)));
            }
        }
    } catch (...) {
        failure = std::current_exception();
        // Notices already taken may not have been applied: the next search reads everything again.
        texts_->clear();
    }
    texts_->release();
    if (failure) {
        printFailure(QStringLiteral("Error in note search: "), failure);
        co_return QList<NoteModel>{};
    }
    co_return result;
}

QCoro::Task<void> NoteRepository::prepareSearch(QString userId) {
    // Without row notices nothing is kept between searches: there is nothing to read ahead.
    if (!texts_->track(*client_.transport())) co_return;
    auto acquiring = texts_->acquire();
    co_await acquiring;
    try {
        auto refreshing = refreshTexts(client_, *texts_, userId);
        co_await refreshing;
    } catch (...) {
        // The first search reads them again.
        texts_->clear();
        printFailure(QStringLiteral("Error reading the notes for the search: "), std::current_exception());
    }
    texts_->release();
}

qsizetype NoteRepository::searchTextsBytes() const {
    return texts_->memoryBytes();
}

}  // namespace app
