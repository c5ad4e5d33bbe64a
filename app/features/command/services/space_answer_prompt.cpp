/*
 * Builds the texts that put a question about Space documents to a language model. Search hits
 * arrive as JSON objects: sourceLine labels one, hitBlock sets that label above the content, and
 * promptBlocks applies such a formatter to the leading hits. researchPrompt joins the blocks,
 * optional web text and fixed guidelines, while noHitQuestion words the case where the Space had
 * nothing directly relevant. Nothing is stored between calls.
 */
#include "app/features/command/services/space_answer_prompt.h"

#include <QStringList>

#include "app/common/utils/json_text.h"

namespace app::space_answer {

namespace {

// The value of `key` as text, or `fallback` when the hit's metadata lacks it (or holds null).
QString metadataText(const QJsonObject& metadata, const QString& key, const QString& fallback = {}) {
    // An empty string counts as present and does not bring in the fallback.
    const QJsonValue value = metadata.value(key);
    return value.isUndefined() || value.isNull() ? fallback : jsonTextForm(value);
}

// Opens with a blank line because researchPrompt appends it straight after the context. Its
// citation rules ask for the times, link, file name and type that sourceLine writes, so the two
// have to change together.
QString spaceGuidelines() {
    return QStringLiteral(
        "\n\n## 🎯 **Response Guidelines**\n\n"
        "### Response priority\n"
        "1. Answer from the Space documents above first.\n"
        "2. Add general knowledge only as a supplement, and mark it as such.\n"
        "3. Give a useful answer even when the information is incomplete, and say what is missing.\n\n"
        "### Information integration\n"
        "- Combine what several documents say into one answer.\n"
        "- Attribute every piece of information to its source.\n\n"
        "## 🧠 Your Expertise\n"
        "- **Context-based analysis**: Read the question against the search results given.\n"
        "- **Source integration**: Connect the documents and cite each one you use.\n"
        "- **Weighting**: Give more weight to documents that matched several queries (a higher "
        "query_count).\n"
        "- **Working within the context**: Stay within what the documents say.\n\n"
        "## 📝 Response Guidelines\n"
        "- **Context first**: Base the answer on the search results.\n"
        "- **Core principles**: Be accurate, complete and clear.\n"
        "- **Confidence levels**: Say how sure you are where the documents leave room for doubt.\n\n"
        "## 📌 Citation Guidelines\n"
        "- Put every citation at the very end of its sentence.\n"
        "- For YouTube videos give the time segment and the clickable timestamp URL in parentheses, never "
        "in square brackets.\n"
        "  - Correct: 설명은 이렇습니다 (영상 제목, 01:20-02:05, https://youtu.be/example?t=80).\n"
        "  - Incorrect: 설명은 이렇습니다 [영상 제목](https://youtu.be/example?t=80).\n"
        "  - Recommended form: \"...라고 설명합니다 (출처: 영상 제목, 01:20-02:05, 타임스탬프 URL).\"\n"
        "- For documents give the file name, the document type and the page or section.\n\n"
        "## ⏱️ Time-segmented information\n"
        "- When a video covers the topic in several segments, present them in order with their times.\n\n"
        "## 🎨 Visual guidelines\n"
        "- 🎬 video, 📄 document, 📋 space content, 💡 insight, ⚠️ caution.\n"
        "- Use headings, bullet points and tables where they make the answer easier to read.\n\n"
        "## 🏁 Final goal\n"
        "Give the most accurate and useful answer the Space documents allow, with every source cited.\n\n"
        "Remember: the Space documents come first, and every citation goes at the end of its sentence.");
}

}  // namespace

// Keeps the order of the hits, so those past kPromptHits are dropped from the end and the most
// useful ones have to come first. The formatter is a plain function pointer, so a lambda with
// captures cannot be passed.
QStringList promptBlocks(const QList<QJsonObject>& hits, QString (*block)(const QJsonObject& hit)) {
    QStringList blocks;
    for (qsizetype i = 0; i < hits.size() && i < kPromptHits; ++i) blocks.append(block(hits[i]));
    return blocks;
}

QString sourceLine(const QJsonObject& hit) {
    // Missing metadata reads as an empty object; the type is then empty and the hit gets the space
    // title line.
    const QJsonObject metadata = hit.value(QStringLiteral("metadata")).toObject();
    const QString type = metadataText(metadata, QStringLiteral("content_type"));
    if (type == QLatin1String("youtube_transcript")) {
        // original_url serves when the hit has no timestamp_url. The title "Intro" by "Channel A"
        // from 01:20 to 02:05 gives "🎬 Intro (by Channel A, 01:20-02:05) - " and the link.
        const QString link = metadataText(metadata, QStringLiteral("timestamp_url"),
                                          metadataText(metadata, QStringLiteral("original_url")));
        return QStringLiteral("🎬 ") +
               metadataText(metadata, QStringLiteral("title"), QStringLiteral("제목 없음")) +
               QStringLiteral(" (by ") +
               metadataText(metadata, QStringLiteral("author"), QStringLiteral("작성자 없음")) +
               QStringLiteral(", ") + metadataText(metadata, QStringLiteral("start_time")) + u'-' +
               metadataText(metadata, QStringLiteral("end_time")) + QStringLiteral(") - ") + link;
    }
    if (type == QLatin1String("document")) {
        // file_type wins, then file_extension, then the generic word: "plan.pdf" with just the
        // extension "pdf" stored gives "📄 plan.pdf (pdf)".
        const QString kind =
            metadataText(metadata, QStringLiteral("file_type"),
                         metadataText(metadata, QStringLiteral("file_extension"), QStringLiteral("문서")));
        return QStringLiteral("📄 ") +
               metadataText(metadata, QStringLiteral("file_name"), QStringLiteral("파일명 없음")) +
               QStringLiteral(" (") + kind + u')';
    }
    // space_title sits on the hit itself, not in its metadata, and gets no fallback text here.
    return QStringLiteral("📋 ") + jsonTextForm(hit.value(QStringLiteral("space_title")));
}

QString hitBlock(const QJsonObject& hit) {
    const QJsonObject metadata = hit.value(QStringLiteral("metadata")).toObject();
    // Computed first since it also stands in for a missing title; such a hit shows the same line
    // after both labels.
    const QString source = sourceLine(hit);
    // The content is trimmed and ends in one newline, which together with the leading newline of
    // researchPrompt's separator leaves a blank line before "---". Without that blank line
    // Markdown would read the last line of the content as a heading.
    return QStringLiteral("제목: ") + metadataText(metadata, QStringLiteral("title"), source) +
           QStringLiteral("\n출처: ") + source + QStringLiteral("\n내용:\n") +
           jsonTextForm(hit.value(QStringLiteral("content"))).trimmed() + u'\n';
}

QString researchPrompt(const QString& question, const QList<QJsonObject>& hits, const QString& webContext) {
    const QStringList blocks = promptBlocks(hits, hitBlock);
    // Empty parts are left out, so neither heading stands without content and the separator
    // between the parts appears just when both exist.
    QStringList context;
    if (!blocks.isEmpty())
        context.append(QStringLiteral("## 📚 Space 문서 정보\n") + blocks.join(QStringLiteral("\n---\n\n")));
    if (!webContext.isEmpty()) context.append(QStringLiteral("## 📚 WebContent 문서 정보\n") + webContext);
    // value(0) yields an empty object when there are no hits, where indexing would be out of
    // range. Strategy and analysis come from the first hit alone; differing values in later hits
    // are ignored.
    const QJsonObject first = hits.value(0);
    return QStringLiteral(
               "# 🔬 Advanced Research Assistant System Prompt\n\nYou are an advanced research assistant "
               "analyzing information from multiple Space documents using a sophisticated multi-query search "
               "approach.\n\n## 📋 Context Information\n- **Original Question**: ") +
           question + QStringLiteral("\n- **Search Strategy**: ") +
           jsonTextForm(first.value(QStringLiteral("search_strategy"))) +
           QStringLiteral("\n- **Search Analysis**: ") +
           jsonTextForm(first.value(QStringLiteral("decomposition_reasoning"))) +
           QStringLiteral("\n\n**Search Results:**\n") + context.join(QStringLiteral("\n\n---\n\n")) +
           spaceGuidelines();
}

QString noHitQuestion(const QString& question) {
    // The question goes last, after a line of twelve spaces that is part of the text. The wording
    // says that the Space held nothing directly relevant and asks for an answer from general
    // knowledge that makes this clear.
    return QStringLiteral(
               "사용자가 선택한 Space에서는 직접적인 관련 정보를 찾지 못했습니다. 하지만 일반적인 지식과 "
               "맥락을 바탕으로 사용자의 질문에 최선을 다해 답변해드리겠습니다.\n\n사용자 질문을 분석하여 "
               "도움이 될 만한 정보를 제공하고, Space에서 찾지 못한 내용임을 명시해주세요.\n") +
           QString(12, u' ') + QStringLiteral("\n\n사용자 질문: ") + question;
}

}  // namespace app::space_answer
