/*
 * Formats search results as the text of the system prompts for the space and PDF answer paths.
 * Each prompt is an introduction, one block per result joined by a separator, and closing
 * instructions. The functions keep no state, and missing JSON fields turn into empty text or zero
 * instead of errors, so incomplete rows still give a usable prompt.
 */
#include "app/features/notes/views/note_chat/note_chat_prompts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <cmath>

#include "app/features/command/services/space_answer_prompt.h"

namespace app::note_chat {

namespace {

// Blocks end in a newline, so the leading one here leaves an empty line above the dashes; directly
// under a line of text, Markdown would read them as a heading underline.
const QString kBlockSeparator = QStringLiteral("\n---\n\n");

// Turns a fraction into a percentage with one decimal: 0.8734 becomes "87.3". A missing or
// non-numeric value counts as 0 and gives "0.0".
QString percent(const QJsonValue& value) {
    return QString::number(value.toDouble() * 100, 'f', 1);
}

// Accepts any JSON type, so a field whose type varies between rows can still be printed.
QString valueText(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // JSON numbers are doubles, so whole ones are printed as integers: 3.0 gives "3", while
        // 0.75 stays "0.75". The bound keeps the cast within qint64 and within the range where
        // doubles hold integers exactly; 2e15 goes to the general format and gives "2e+15".
        if (number == std::floor(number) && std::abs(number) < 1e15) return QString::number(qint64(number));
        return QString::number(number);
    }
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays and objects go through QJsonDocument, which takes only these two as its root; that is
    // why the scalar types are handled separately above.
    if (value.isArray())
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    if (value.isObject())
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    // Null values and missing keys end here and leave their place in the prompt empty.
    return {};
}

}  // namespace

// With a max_similarity of 0.91 and an avg_similarity of 0.8, the second line reads "91.0% (최고) /
// 80.0% (평균)". Without matched_queries the array is empty and so is the query list. The content is
// trimmed so that the block ends in exactly one newline, which the separator counts on.
QString spaceHitBlock(const QJsonObject& hit) {
    QStringList queries;
    for (const QJsonValue& query : hit.value(QStringLiteral("matched_queries")).toArray())
        queries.append(valueText(query));
    return QStringLiteral("출처: ") + valueText(hit.value(QStringLiteral("space_title"))) +
           QStringLiteral("\n관련도: ") + percent(hit.value(QStringLiteral("max_similarity"))) +
           QStringLiteral("% (최고) / ") + percent(hit.value(QStringLiteral("avg_similarity"))) +
           QStringLiteral("% (평균)\n매칭 쿼리: ") + queries.join(QStringLiteral(", ")) +
           QStringLiteral("\n매칭 수: ") + valueText(hit.value(QStringLiteral("query_count"))) +
           QStringLiteral("개 쿼리\n내용:\n") + valueText(hit.value(QStringLiteral("content"))).trimmed() +
           u'\n';
}

QString spacePrompt(const QString& question, const QList<QJsonObject>& hits) {
    // spaceHitBlock is passed as the formatter, so the layout of a hit is defined here while
    // promptBlocks produces the list of blocks.
    const QStringList blocks = space_answer::promptBlocks(hits, spaceHitBlock);
    // Strategy and analysis are read from the first hit only, so they are expected to describe the
    // whole search. value(0) returns an empty object for an empty list, where first() would be
    // invalid, and both lines then stay blank.
    const QJsonObject first = hits.value(0);
    return QStringLiteral(
               "You are an advanced research assistant analyzing information from multiple Space documents "
               "using "
               "a sophisticated multi-query search approach.\n\nOriginal Question: ") +
           question + QStringLiteral("\nSearch Strategy: ") +
           valueText(first.value(QStringLiteral("search_strategy"))) + QStringLiteral("\nSearch Analysis: ") +
           valueText(first.value(QStringLiteral("decomposition_reasoning"))) +
           QStringLiteral("\n\nMulti-Query Search Results:\n") + blocks.join(kBlockSeparator) +
           QStringLiteral(
               "\n\nYour Expertise:\n"
               "1. **Comprehensive Analysis**: Synthesize documents that matched different aspects of the "
               "question.\n"
               "2. **Cross-Reference Integration**: Connect documents that matched several queries.\n"
               "3. **Prioritized Information**: Give more weight to documents that matched more queries "
               "(higher "
               "query_count).\n"
               "4. **Nuanced Understanding**: Use both close matches and broader context.\n\n"
               "Response Strategy:\n"
               "- Start with the most relevant information (high similarity and several matching queries).\n"
               "- Address all aspects of the question.\n"
               "- Use cross-referencing between documents.\n"
               "- Cite sources as \"[🌌 Space name]\" with confidence levels where appropriate.\n"
               "- Acknowledge when the answer is a synthesis across documents.\n\n"
               "Goal: Provide the most comprehensive, well-researched answer possible by leveraging the "
               "multi-dimensional search results.\n");
}

QString pdfChunkBlock(const QString& fileName, const QJsonObject& chunk) {
    // The stored index counts from zero and the label from one: chunk_index 1 is shown as chunk 2,
    // the style of number the prompt asks the model to cite. A missing index reads as 0 and is
    // labelled 1.
    const qint64 index = qint64(chunk.value(QStringLiteral("chunk_index")).toDouble());
    return QStringLiteral("📄 PDF: ") + fileName + QStringLiteral("\n📖 청크 ") + QString::number(index + 1) +
           QStringLiteral(":\n") + valueText(chunk.value(QStringLiteral("content"))).trimmed() + u'\n';
}

// Blocks keep the order of the given chunks. An empty list would still announce retrieved chunks
// with none following, so answerFromPdf calls this only when the search found some.
QString pdfPrompt(const QString& fileName, const QList<QJsonObject>& chunks) {
    QStringList blocks;
    for (const QJsonObject& chunk : chunks) blocks.append(pdfChunkBlock(fileName, chunk));
    return QStringLiteral(
               "[Instructions: PDF Document Analysis Mode]\n\nYou are analyzing content from a specific PDF "
               "document titled \"") +
           fileName +
           QStringLiteral(
               "\". \n\n📚 **How this works:**\n"
               "I search through the PDF using vector similarity to find the most relevant content chunks "
               "for your "
               "question. Each chunk represents a section of the document that's most likely to contain the "
               "answer "
               "you're looking for.\n\nRetrieved PDF chunks:\n\n") +
           blocks.join(kBlockSeparator) +
           QStringLiteral(
               "\n\n\n**Your Role:**\n"
               "🔍 **Analyze:** Examine the retrieved chunks carefully.\n"
               "📝 **Synthesize:** Combine information from related chunks.\n"
               "💡 **Explain:** Explain the content clearly.\n"
               "🎯 **Reference:** Indicate which parts of the document support your answer.\n"
               "⚠️ **Acknowledge:** Say what the chunks do not cover.\n\n"
               "**Response Guidelines:**\n"
               "✅ **Primary focus:** Base your answer on the retrieved chunks.\n"
               "📖 **Citations:** Cite chunks, as in \"According to Chunk 2...\".\n"
               "🔗 **Connections:** Link information across chunks.\n"
               "❌ **Limitations:** Say clearly when information is missing.\n"
               "📋 **Structure:** Use a clear markdown structure.\n\n"
               "💬 **Tone:** Conversational and accurate.\n"
               "✨ **Enhancement:** Use emojis and markdown to make the answer easy to read.\n\n"
               "Remember: You have access to specific sections of the PDF that are most relevant to the "
               "user's "
               "question. The user can see the chunks used for this answer through the \"청크 확인하기\" "
               "button.\n");
}

}  // namespace app::note_chat
