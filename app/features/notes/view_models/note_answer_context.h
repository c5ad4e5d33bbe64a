#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "app/features/notes/models/note_model.h"

namespace app {

// One line of a model's ranking answer: "noteId,score,explanation".
struct NoteRankingEntry {
    QString noteId;
    double score = 0.0;
    QString explanation;

    bool operator==(const NoteRankingEntry&) const = default;
};

// How the note-grounded answer reads the ranking and builds its context.
namespace note_answer {

inline constexpr double kMinimumScore = 3.0;
inline constexpr int kMaximumNotes = 5;

// One entry per line that is not blank and has at least three comma-separated pieces, in line order; a
// score that is no number reads as 0.
QList<NoteRankingEntry> parseRanking(const QString& answer);
// The first entry whose id, a leading "-" and the whitespace after it removed, is the note's; else the
// default entry (score 0, "관련성 평가 정보 없음").
NoteRankingEntry entryFor(const NoteModel& note, const QList<NoteRankingEntry>& entries);
// The candidates by score, highest first (equal scores keep their order), those scoring at least 3, at
// most 5.
QList<NoteModel> selectNotes(const QList<NoteModel>& candidates, const QList<NoteRankingEntry>& entries);
// "### 검색된 노트 정보:" with a block per selected note, and the web section when `webContext` is not empty.
QString contextText(const QList<NoteModel>& selected, const QList<NoteRankingEntry>& entries,
                    const std::optional<QString>& webContext);
// A score as a decimal number: 8 is "8.0".
QString scoreText(double score);

}  // namespace note_answer

}  // namespace app
