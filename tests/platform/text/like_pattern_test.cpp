/*
 * Runs LikePattern against a table of SQL LIKE cases and one stress case. The like() helper
 * carries out the whole sequence: the text is encoded as UTF-8 and normalised by likeText, the
 * pattern is prepared once as a LikePattern, and matches() compares the two. The table covers
 * wildcards, backslash escapes, case folding and multi-byte characters.
 */
#include "platform/text/like_pattern.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace norv {
namespace {

bool like(const QString& text, const QString& pattern, bool fold = false) {
    const QByteArray t = text.toUtf8();
    const QByteArray p = pattern.toUtf8();
    std::string normalized;
    // Text and pattern must get the same fold flag: matches() takes none and relies on what the
    // two steps prepared.
    likeText(t.constData(), t.size(), fold, normalized);
    const LikePattern prepared(p.constData(), p.size(), fold);
    std::optional<QString> general;
    return prepared.matches(normalized, general);
}

TEST(LikePatternTest, MatchesAsTheDatabaseReadsLike) {
    struct Case {
        const char* text;
        const char* pattern;
        bool fold;
        bool expected;
    } cases[] = {
        {"graph notes", "%graph%", false, true},
        {"graph notes", "graph", false, false},
        {"a graph b", "% graph %", false, true},
        {"Graph", "graph", false, false},
        {"Graph", "graph", true, true},
        {"ÄBC", "äb%", true, true},
        {"abc", "a_c", false, true},
        {"abbc", "a_c", false, false},
        {"a_c", "a\\_c", false, true},
        {"abc", "a\\_c", false, false},
        {"100%", "100\\%", false, true},
        {"1000", "100\\%", false, false},
        {"back\\slash", "%\\\\%", false, true},
        {"ends with \\", "%\\", false, true},
        {"", "%", false, true},
        {"", "_", false, false},
        {"xyz", "%_%_%_%", false, true},
        {"xy", "%_%_%_%", false, false},
        {"회의 정리", "%_ 정_", false, true},
        {"mississippi", "%iss%ppi", false, true},
        {"mississippi", "m%ss_s%p_", false, true},
        {"mississippi", "m%ss_s%q_", false, false},
    };
    // In "mississippi" ~ "m%ss_s%p_", the first `%` takes "i", `ss_s` takes "ssis", the second `%`
    // takes "sip" and `p_` takes "pi".
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 ~ %2")
                         .arg(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern))
                         .toStdString());
        EXPECT_EQ(like(QString::fromUtf8(c.text), QString::fromUtf8(c.pattern), c.fold), c.expected);
    }
}

TEST(LikePatternTest, ManyWildcardsOnALongTextFinishAtOnce) {
    // Backtracking into every `%` made this take longer than the test's life.
    const QString text = QString(4000, u'a');
    QString pattern;
    for (int i = 0; i < 40; ++i) pattern += QStringLiteral("%_");
    // Forty `%_` pairs need just 40 of the 4000 characters, so the final `b` alone decides the
    // result.
    EXPECT_FALSE(like(text, pattern + QStringLiteral("%b")));
    EXPECT_TRUE(like(text + u'b', pattern + QStringLiteral("%b")));
}

}  // namespace
}  // namespace norv
