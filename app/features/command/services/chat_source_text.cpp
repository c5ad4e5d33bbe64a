/*
 * Provides the one-argument link and table rewrites by handing the pill widget's domain extractor
 * to the two-argument forms as labeller.
 */
#include "app/common/widgets/markdown_link_pill.h"
#include "app/features/command/services/chat_text.h"

namespace app::chat_text {

QString processSourceText(const QString& text) {
    return processSourceText(text, &MarkdownLinkPill::extractDomain);
}

QString rewriteArticleLinks(const QString& text) {
    return rewriteArticleLinks(text, &MarkdownLinkPill::extractDomain);
}

}  // namespace app::chat_text
