/*
 * Picks the parts of fetched pages that fit a question, by plain keyword matching.
 * filterWebContents cuts the pages into sections at their headings, scores each against the
 * question, sorts by score and keeps the best, falling back to the first sections when none scores
 * enough. sectionsToContext then writes a selection out as one Markdown text. Nothing is stored
 * between calls.
 */
#include "app/common/services/web_content_filter_service.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <utility>

#include "app/common/console.h"

namespace app {

namespace {

struct SectionWithScore {
    MarkdownSection section;
    double score = 0;
};

// Occurrences of `needle` in `haystack`, counted without overlap.
int countOccurrences(const QString& haystack, const QString& needle) {
    // An empty needle is found at any position and would never move the search forward, so the
    // loop below would not end. Counting "aa" in "aaaa" gives 2.
    if (needle.isEmpty()) return 0;
    int count = 0;
    for (qsizetype at = haystack.indexOf(needle); at >= 0;
         at = haystack.indexOf(needle, at + needle.length()))
        ++count;
    return count;
}

// Particles and endings that Korean questions put after the word a page would hold.
QString removeLastOf(const QString& text, QStringView endings) {
    // `endings` is a set of single characters, not a word: at most one character is taken off per
    // call.
    if (!text.isEmpty() && endings.contains(text.back())) return text.chopped(1);
    return text;
}

}  // namespace

// Strips the end of the whole text, not of each word in it, so in a sentence the last word alone
// changes.
QString WebContentFilterService::preprocessKoreanText(const QString& text) {
    QString processed = text.toLower();
    // The groups run in this order, each on what the previous one left: "하다는" loses "는" in the
    // second pass and "다" in the third, leaving "하".
    for (const char16_t* endings : {u"이가을를", u"은는", u"지다", u"요"})
        processed = removeLastOf(processed, QStringView(endings));
    return processed.trimmed();
}

QStringList WebContentFilterService::extractKoreanKeywords(const QString& question) {
    static const QRegularExpression kWhitespace(QStringLiteral("\\s+"));
    QStringList keywords;
    QSet<QString> seen;
    // The stripped form comes first, then the question as asked, so both spellings can match. "서울
    // 날씨가" gives 서울, 날씨 and then 날씨가; the second 서울 is skipped as already seen.
    for (const QString& text : {preprocessKoreanText(question), question.toLower()}) {
        for (const QString& word : text.split(kWhitespace, Qt::SkipEmptyParts)) {
            if (word.length() < 2 || seen.contains(word)) continue;
            seen.insert(word);
            keywords.append(word);
        }
    }
    return keywords;
}

// Adds up weighted matches, with title hits counting most. For the question "날씨", a section titled
// "날씨" with the content "날씨 날씨" gets 10 + 8 for the title, 5 × 2 + 3 × 2 for the content and 1 +
// 0.5 for the letter pair: 35.5.
double WebContentFilterService::calculateKeywordScore(const QString& question,
                                                      const MarkdownSection& section) {
    const QString title = section.title.toLower();
    const QString titleProcessed = preprocessKoreanText(section.title);
    const QString content = section.content.toLower();
    const QString contentProcessed = preprocessKoreanText(section.content);
    double score = 0;
    for (const QString& keyword : extractKoreanKeywords(question)) {
        if (keyword.isEmpty()) continue;
        if (title.contains(keyword)) score += 10;
        if (titleProcessed.contains(keyword)) score += 8;
        score += 5 * countOccurrences(content, keyword);
        score += 3 * countOccurrences(contentProcessed, keyword);
        if (keyword.length() < 2) continue;
        // Letter pairs give a little credit to partial matches: "날씨가" is not in the title "날씨",
        // but its pair "날씨" is. A pair counts once per text however often it occurs there.
        for (qsizetype i = 0; i + 1 < keyword.length(); ++i) {
            const QString pair = keyword.mid(i, 2);
            if (title.contains(pair)) score += 1;
            if (content.contains(pair)) score += 0.5;
        }
    }
    return score;
}

QList<MarkdownSection> WebContentFilterService::splitIntoSections(const QString& markdown,
                                                                  const QString& url) {
    QList<MarkdownSection> sections;
    QString title;
    QStringList lines;
    const auto close = [&] {
        // Nothing has been gathered yet when a page opens with a heading, so no introduction
        // section is made for it.
        if (title.isEmpty() && lines.isEmpty()) return;
        sections.append({title.isEmpty() ? QStringLiteral("(도입부)") : title,
                         lines.join(QLatin1Char('\n')).trimmed(), url});
    };
    for (const QString& line : markdown.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // Headings of any level start a new section at the same rank; a subsection is not kept
        // inside its parent.
        if (trimmed.startsWith(QLatin1Char('#'))) {
            close();
            title = QString(trimmed).remove(QLatin1Char('#')).trimmed();
            // The heading line stays in the content as well, so its words score both as title and
            // as content.
            lines = QStringList{line};
        } else {
            lines.append(line);
        }
    }
    // The last section has no heading after it to close it.
    close();
    return sections;
}

QList<MarkdownSection> WebContentFilterService::filterWebContents(const QString& question,
                                                                  const QList<WebPageContent>& pages) {
    printLine(QStringLiteral("🔍 웹 콘텐츠 필터링 시작: ") + question);
    printLine(QStringLiteral("📄 웹페이지 수: %1").arg(pages.size()));
    QList<MarkdownSection> all;
    for (const WebPageContent& page : pages) all += splitIntoSections(page.markdown, page.url);
    printLine(QStringLiteral("📑 전체 섹션 수: %1").arg(all.size()));

    QList<SectionWithScore> scored;
    for (const MarkdownSection& section : all) {
        const double score = calculateKeywordScore(question, section);
        printLine(QStringLiteral("  - %1: %2").arg(section.title).arg(score));
        scored.append({section, score});
    }
    // A stable sort keeps sections of equal score in page order.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const SectionWithScore& a, const SectionWithScore& b) { return a.score > b.score; });
    QList<MarkdownSection> kept;
    for (const SectionWithScore& entry : scored) {
        // Scores fall from here on, so the first one below the minimum ends the search.
        if (entry.score < kMinScore || kept.size() >= kMaxSections) break;
        kept.append(entry.section);
    }
    printLine(QStringLiteral("✅ 선택된 섹션 수: %1").arg(kept.size()));
    if (!kept.isEmpty()) return kept;
    if (!all.isEmpty())
        printLine(QStringLiteral(
            "⚠️ 점수 기준을 만족하는 섹션이 없어서 전체 섹션 중 일부를 "
            "fallback으로 "
            "반환"));
    // mid() stops at the end of the list, so fewer sections than the limit, or none, are fine.
    return all.mid(0, kFallbackSections);
}

QString WebContentFilterService::sectionsToContext(const QList<MarkdownSection>& sections) {
    if (sections.isEmpty()) return QString();
    QString context = QStringLiteral("## 🌐 웹에서 가져온 관련 정보\n\n");
    QString previousUrl;
    for (const MarkdownSection& section : sections) {
        // The source is written when it differs from that of the section before. Sections sorted
        // by score can alternate between pages, so the order A, B, A names A twice.
        if (section.url != previousUrl)
            context += QStringLiteral("**출처**: ") + section.url + QStringLiteral("\n\n");
        previousUrl = section.url;
        context += QStringLiteral("### ") + section.title + QLatin1Char('\n') + section.content +
                   QStringLiteral("\n\n");
    }
    return context;
}

}  // namespace app
