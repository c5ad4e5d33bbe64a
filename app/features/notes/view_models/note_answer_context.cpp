/*
 * Turns a model's ranking answer into a choice of notes and writes them out as the context for the
 * final answer. The ranking is parsed into entries first; selectNotes and contextText then both
 * look up a note's entry through entryFor, so they must be given the same entries for the scores
 * shown to match the choice. Lines that cannot be parsed are skipped and unranked notes get a
 * default entry, so a sloppy answer costs notes but raises no error.
 */
#include "app/features/notes/view_models/note_answer_context.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "app/common/services/chat_initialization_service.h"

namespace app::note_answer {

QList<NoteRankingEntry> parseRanking(const QString& answer) {
    QList<NoteRankingEntry> entries;
    for (const QString& line : answer.split(u'\n')) {
        if (line.trimmed().isEmpty()) continue;
        const QStringList pieces = line.split(u',');
        // Headings and remarks with fewer than two commas drop out here.
        if (pieces.size() < 3) continue;
        NoteRankingEntry entry;
        entry.noteId = pieces[0].trimmed();
        bool ok = false;
        const double score = pieces[1].trimmed().toDouble(&ok);
        // The entry is kept with 0, which lies below kMinimumScore, so its note is not selected.
        entry.score = ok ? score : 0.0;
        // Commas inside the explanation are put back: "n1,8.5,short, recent" gives the id "n1",
        // the score 8.5 and the explanation "short, recent".
        entry.explanation = pieces.mid(2).join(u',').trimmed();
        entries.append(entry);
    }
    return entries;
}

NoteRankingEntry entryFor(const NoteModel& note, const QList<NoteRankingEntry>& entries) {
    static const QRegularExpression leadingDash(QStringLiteral("^-\\s*"));
    const QString id = note.id.value_or(QString());
    for (const NoteRankingEntry& entry : entries) {
        QString entryId = entry.noteId;
        // Models often write the ranking as a list, so "- n1" has to match note "n1". Only this
        // copy is changed; the returned entry keeps its id as parsed.
        entryId.remove(leadingDash);
        if (entryId.trimmed() == id) return entry;
    }
    return NoteRankingEntry{QString(), 0.0, QStringLiteral("관련성 평가 정보 없음")};
}

QList<NoteModel> selectNotes(const QList<NoteModel>& candidates, const QList<NoteRankingEntry>& entries) {
    QList<std::pair<double, NoteModel>> scored;
    for (const NoteModel& note : candidates) scored.append({entryFor(note, entries).score, note});
    // The stable sort leaves notes of equal score in candidate order, which decides who gets the
    // last place.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<NoteModel> selected;
    for (const auto& [score, note] : scored) {
        // Stopping is enough because the scores only fall from here: 9, 3 and 2.5 select the first
        // two, as exactly 3 still passes.
        if (score < kMinimumScore || selected.size() == kMaximumNotes) break;
        selected.append(note);
    }
    return selected;
}

QString scoreText(double score) {
    if (std::isfinite(score) && score == std::trunc(score) && std::fabs(score) < 1e21)
        return QString::number(qint64(score)) + QStringLiteral(".0");
    // The shortest digits that read back as the same number, so 7.25 stays "7.25".
    return QString::number(score, 'g', QLocale::FloatingPointShortest);
}

QString contextText(const QList<NoteModel>& selected, const QList<NoteRankingEntry>& entries,
                    const std::optional<QString>& webContext) {
    QString text = QStringLiteral("### 검색된 노트 정보:\n");
    for (const NoteModel& note : selected) {
        const NoteRankingEntry entry = entryFor(note, entries);
        text += QStringLiteral("\n제목: ") + note.title + QStringLiteral("\n내용: ") +
                ChatInitializationService::contentText(note.content) + QStringLiteral("\n관련성 점수: ") +
                scoreText(entry.score) + QStringLiteral("\n선정 이유: ") + entry.explanation +
                QStringLiteral("\n작성일: ") + ChatInitializationService::timeText(note.createdAt) + u'\n';
    }
    if (webContext && !webContext->isEmpty())
        text += QStringLiteral("\n\n### 웹 콘텐츠 정보:\n") + *webContext + u'\n';
    return text;
}

}  // namespace app::note_answer
