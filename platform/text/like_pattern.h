#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norv {

// LIKE as the hosted database has it: case-sensitive, `%` and `_` wildcards, backslash escapes; the
// case-insensitive form folds Unicode case as QString::toCaseFolded does (Hangul has none and matches as
// written). Shared by the embedded engine and in-memory searches, so that both give the same answer.

// `text` as LIKE compares it, in UTF-8: what QString::fromUtf8 (and toCaseFolded when `fold`) makes of
// it, written back as UTF-8, except that a byte-order mark at the start is kept as the database keeps it.
void likeText(const char* text, qsizetype size, bool fold, std::string& out);
// `text` as the database hands it to LIKE: UTF-8 up to its first NUL, as a C string is read.
QByteArray likeInput(const QString& text);

// UTF-8 read as LIKE reads it: as QString::fromUtf8 does, keeping a byte-order mark at the start.
QString likeString(std::string_view utf8);

// The general matcher, on text and pattern already read by likeText.
bool likeMatch(const QString& text, qsizetype ti, const QString& pattern, qsizetype pi);

// A pattern read once. Without `_`, it is literal pieces between `%` runs (escapes resolved) matched as
// prefix, suffix and ordered substrings; with `_`, the general matcher runs.
class LikePattern {
public:
    LikePattern(const char* text, qsizetype size, bool fold);

    bool folds() const { return fold_; }
    // `normalized` is the text as likeText gives it for this pattern's `fold`. `general` caches the text
    // as a QString for patterns that need the general matcher, so that several patterns read it once.
    bool matches(std::string_view normalized, std::optional<QString>& general) const;

private:
    bool fold_ = false;
    bool general_ = false;
    QString pattern_;  // folded when `fold_`; for the general matcher
    std::vector<std::string> pieces_;
};

}  // namespace norv
