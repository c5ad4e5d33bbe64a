#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "app/common/services/web_search_types.h"

namespace app {

// One heading section of an extracted page; its content starts with its own heading line.
struct MarkdownSection {
    QString title;
    QString content;
    QString url;

    bool operator==(const MarkdownSection&) const = default;
};

// Picks the sections of the chosen pages that best match a question (keyword matching tuned for Korean
// endings) and renders them as a Markdown context block.
class WebContentFilterService {
public:
    static constexpr double kMinScore = 0.5;
    static constexpr int kMaxSections = 10;
    static constexpr int kFallbackSections = 3;

    static QList<MarkdownSection> filterWebContents(const QString& question,
                                                    const QList<WebPageContent>& pages);
    static QString sectionsToContext(const QList<MarkdownSection>& sections);

    static QList<MarkdownSection> splitIntoSections(const QString& markdown, const QString& url);
    static double calculateKeywordScore(const QString& question, const MarkdownSection& section);
    static QString preprocessKoreanText(const QString& text);
    static QStringList extractKoreanKeywords(const QString& question);
};

}  // namespace app
