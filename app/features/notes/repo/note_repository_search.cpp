#include <QJsonArray>
#include <QSet>
#include <QtDebug>
#include <algorithm>
#include <exception>

#include "app/features/notes/repo/note_repository.h"
#include "app/features/notes/repo/note_search.h"
#include "platform/backend/filter_parser.h"
#include "platform/text/text_similarity.h"

namespace app {

namespace {

const QString kSearchSelect = QStringLiteral("*, note_likes: note_likes (count)");

QString visibilityFilter(const QString& userId, bool includeShared) {
    const QString own = QStringLiteral("creator_id.eq.") + norv::backend::quoteFilterValue(userId);
    return includeShared ? QStringLiteral("is_shared.eq.true,") + own : own;
}

struct ScoredNote {
    NoteModel note;
    double score;
};

}  // namespace

QCoro::Task<QList<NoteModel>> NoteRepository::searchNotes(QString keyword, QString question, QString userId,
                                                          bool includeShared) {
    using namespace note_search;
    std::exception_ptr failure;
    QList<NoteModel> result;
    try {
        const QString k = keyword.trimmed();
        const SearchPatterns patterns = searchPatterns(k);
        qInfo().noquote() << QStringLiteral("Search patterns: Original: ") + patterns.original +
                                 QStringLiteral(", NoSpace: ") + patterns.noSpace +
                                 QStringLiteral(", Flexible: ") + patterns.flexible;
        const QString visible = visibilityFilter(userId, includeShared);

        auto first = client_.from(QStringLiteral("notes"))
                         .select(kSearchSelect)
                         .orFilter(visible)
                         .orFilter(titleOrFirstTextFilter(patterns.word))
                         .execute();
        QJsonArray rows = (co_await first).toArray();

        if (rows.size() < 3) {
            QSet<QString> seen;
            for (const QJsonValue& row : rows)
                seen.insert(row.toObject().value(QStringLiteral("id")).toString());
            auto second = client_.from(QStringLiteral("notes"))
                              .select(kSearchSelect)
                              .orFilter(visible)
                              .orFilter(titleOrFirstTextFilter({patterns.original, patterns.flexible}))
                              .execute();
            const QJsonArray more = (co_await second).toArray();
            for (const QJsonValue& row : more) {
                const QString id = row.toObject().value(QStringLiteral("id")).toString();
                if (seen.contains(id)) continue;
                seen.insert(id);
                rows.append(row);
            }
        }
        // Counts only: printing every row's JSON cost more than the search itself on large folders.
        qInfo().noquote() << QStringLiteral("////// Search Note response (first query)////");
        qInfo().noquote() << QString::number(rows.size());

        if (rows.isEmpty()) {
            auto all =
                client_.from(QStringLiteral("notes")).select(kSearchSelect).orFilter(visible).execute();
            rows = (co_await all).toArray();
            qInfo().noquote() << QStringLiteral("////// Search Note response (second query - all notes)////");
            qInfo().noquote() << QStringLiteral("Total notes to filter: ") + QString::number(rows.size());
        }

        QList<ScoredNote> kept;
        const QString q = withoutWhitespace(question);
        const RelevanceTest relevance(k, question);
        for (const QJsonValue& value : std::as_const(rows)) {
            const QJsonObject row = value.toObject();
            if (!relevance.matches(row.value(QStringLiteral("title")).toString(),
                                   extractContent(row.value(QStringLiteral("content")))))
                continue;
            kept.append({NoteModel::fromJson(withEmbeddedLikes(row)), 0.0});
        }
        qInfo().noquote() << QStringLiteral("////// Filtered Notes count ////");
        qInfo().noquote() << QString::number(kept.size());

        for (ScoredNote& entry : kept) {
            const QString t = withoutWhitespace(entry.note.title);
            const QString c = withoutWhitespace(extractContent(entry.note.content));
            const double titleScore = !t.isEmpty() && !q.isEmpty() ? similarity_->similarity(t, q) : 0.0;
            const double contentScore = !c.isEmpty() && !q.isEmpty() ? similarity_->similarity(c, q) : 0.0;
            entry.score = 0.3 * titleScore + 0.7 * contentScore + 0.2;
        }
        std::stable_sort(kept.begin(), kept.end(),
                         [](const ScoredNote& a, const ScoredNote& b) { return a.score > b.score; });
        for (qsizetype i = 0; i < kept.size() && i < 10; ++i) result.append(kept[i].note);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qInfo().noquote() << QStringLiteral("Error in note search: ") + norv::describeError(failure);
        co_return QList<NoteModel>{};
    }
    co_return result;
}

}  // namespace app
