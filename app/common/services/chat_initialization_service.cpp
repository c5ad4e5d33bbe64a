/*
 * Builds the prompts for keyword extraction, note ranking, answering and query decomposition, and
 * writes notes out as the text the ranking prompt carries. familyOf maps a model's display name to
 * a family, by which ranking, answering and decomposition choose their wording; keyword extraction
 * has one wording for all models. The fixed system texts are file-level constants joined by
 * promptLines, so their order in the file matters. The JSON shapes they ask for have to match what
 * parseKeywords and parseMultiQueryResult read.
 */
#include "app/common/services/chat_initialization_service.h"

#include <QJsonObject>
#include <QJsonValue>

#include "app/common/utils/json_text.h"

namespace app {

namespace {

using norv::llm::ChatMessage;
using norv::llm::ChatMessages;

// Has to stay above the prompt constants: objects at file level are initialised in the order they
// are defined, and promptLines uses this one while those constants are being built.
const QString kPromptNewline = QStringLiteral("\n");

QString promptLines(const QStringList& list) {
    // An empty entry in the list becomes a blank line in the prompt. Nothing follows the last
    // line, so a prompt that needs a final newline has to add it.
    return list.join(kPromptNewline);
}

QString koreanNoteBlock(const RankedNoteText& note) {
    // The "---" separator is part of the block here, so even the first note has one above it. The
    // English block has none and gets its separators from englishNoteBlocks.
    return QStringLiteral("---\nID: ") + note.id + QStringLiteral("\n제목: ") + note.title +
           QStringLiteral("\n내용: ") + ChatInitializationService::contentText(note.content) +
           QStringLiteral("\n작성일: ") + ChatInitializationService::timeText(note.createdAt) +
           kPromptNewline;
}

QString englishNoteBlock(const RankedNoteText& note) {
    // The text after "ID: " is what the ranking prompts ask the model to repeat as noteId, so it
    // has to be the bare id.
    return QStringLiteral("ID: ") + note.id + QStringLiteral("\nTitle: ") + note.title +
           QStringLiteral("\nContent: ") + ChatInitializationService::contentText(note.content) +
           QStringLiteral("\nDate: ") + ChatInitializationService::timeText(note.createdAt) + kPromptNewline;
}

QString englishNoteBlocks(const QList<RankedNoteText>& notes) {
    QStringList blocks;
    for (const RankedNoteText& note : notes) blocks.append(englishNoteBlock(note));
    // Separators stand only between blocks: one note has none, and no notes give an empty text.
    // Each block ends with a newline already, so a blank line comes before each "---".
    return blocks.join(QStringLiteral("\n---\n"));
}

const QString kKeywordSystem = promptLines({
    QStringLiteral(
        "You are a precise keyword extractor. Extract ONLY the most relevant keywords directly from "
        "the input text."),
    QStringLiteral("1. Focus on nouns, names, and specific terms mentioned in the query"),
    QStringLiteral("2. Do NOT add keywords not mentioned or implied in the text"),
    QStringLiteral("3. Do NOT generate related but unmentioned concepts"),
    QStringLiteral("4. Return 2-5 keywords maximum"),
    QStringLiteral(
        R"(5. Return ONLY in this exact JSON format: {"keywords": ["keyword1", "keyword2", "keyword3"]})"),
});

// The three ranking wordings, this one, the Gemini one and the Korean one in getRankingMessages,
// ask for the same line: id, score from 1 to 10, explanation. Keep fields and order alike in all
// three, so that the answer's form does not depend on the model.
const QString kClaudeRankingSystem = promptLines({
    QStringLiteral(
        "You are a note evaluation assistant. Your task is to evaluate the relevance of each note to "
        "the query."),
    QString(),
    QStringLiteral("Output format instructions:"),
    QStringLiteral("1. For each note, output exactly one line"),
    QStringLiteral("2. Each line must follow this format: noteId,score,explanation"),
    QStringLiteral("3. Score must be 1-10"),
    QStringLiteral("4. No additional text or explanations"),
    QStringLiteral("5. No headers or formatting"),
    QString(),
    QStringLiteral("Example of valid output:"),
    QStringLiteral("abc123,8,comprehensive analysis of the topic"),
    QStringLiteral("def456,6,partial coverage with some gaps"),
});

// Same line format as the Claude wording. The newline is added by hand because promptLines ends
// without one.
const QString kGeminiRankingSystem =
    promptLines({
        QStringLiteral("Evaluate the relevance of each note to the given query."),
        QStringLiteral("For each note, generate a single line in this format:"),
        QStringLiteral("noteId,score,explanation"),
        QString(),
        QStringLiteral("Rules:"),
        QStringLiteral("- score must be between 1 and 10"),
        QStringLiteral("- explanation should be brief but informative"),
        QStringLiteral("- no headers or additional text"),
        QStringLiteral("- one note per line"),
        QString(),
        QStringLiteral("Example format:"),
        QStringLiteral("abc123,8,highly relevant content with specific examples"),
        QStringLiteral("def456,5,partially relevant but lacks detail"),
    }) +
    kPromptNewline;

// Asks for markdown prose, so no key in this wording has to match a parser, unlike the keyword and
// decomposition prompts.
const QString kClaudeAnswerSystem = promptLines({
    QStringLiteral("You are a research assistant synthesizing information from multiple notes."),
    QString(),
    QStringLiteral("Output requirements:"),
    QStringLiteral("1. Use markdown formatting"),
    QStringLiteral("2. Cite sources explicitly"),
    QStringLiteral("3. Structure response logically"),
    QStringLiteral("4. Address query directly"),
    QStringLiteral("5. Note information gaps"),
    QStringLiteral("6. Include temporal context"),
    QStringLiteral("7. Explain note relevance naturally"),
});

// Titles and dates can be cited only if the context given to getResponseGenerationMessages holds
// them, as that method adds nothing to it.
const QString kGeminiAnswerSystem = promptLines({
    QStringLiteral("Generate a comprehensive response based on the provided notes."),
    QString(),
    QStringLiteral("Requirements:"),
    QStringLiteral("1. Use markdown formatting"),
    QStringLiteral("2. Cite sources using note titles"),
    QStringLiteral("3. Structure the response clearly"),
    QStringLiteral("4. Focus on direct answers"),
    QStringLiteral("5. Highlight temporal context when relevant"),
    QStringLiteral("6. Note any information gaps"),
});

// The three keys are those parseMultiQueryResult reads. An answer without "queries" ends in its
// fallback, while a missing "strategy" or "reasoning" quietly takes a default, so a renamed key
// can go unnoticed.
const QString kDefaultDecompositionSystem = promptLines({
    QStringLiteral(
        "Analyze the complexity of the user's question and break it into focused search queries if "
        "needed."),
    QString(),
    QStringLiteral("Rules:"),
    QStringLiteral("- Simple, single-topic questions: 1 query"),
    QStringLiteral("- Complex, multi-aspect questions: 2-4 queries"),
    QStringLiteral("- Each query should be specific and focused"),
    QStringLiteral("- Target different components of the question"),
    QString(),
    QStringLiteral("Respond in JSON format:"),
    QStringLiteral("{"),
    QStringLiteral(R"(  "strategy": "single|multiple",)"),
    QStringLiteral(R"(  "reasoning": "Why you chose this approach",)"),
    QStringLiteral(R"(  "queries": ["optimized search queries"])"),
    QStringLiteral("}"),
});

// The last line leads into the human message, which holds the bare question. Lines added to this
// prompt belong above it.
const QString kClaudeDecompositionSystem = promptLines({
    QStringLiteral("You are an expert at analyzing complex questions and breaking them into focused search "
                   "queries."),
    QString(),
    QStringLiteral(
        "Task: Analyze the user's question and determine if it should be broken into multiple search "
        "queries."),
    QString(),
    QStringLiteral("Guidelines:"),
    QStringLiteral("- Simple questions → 1 optimized query"),
    QStringLiteral("- Complex questions with multiple aspects → 2-4 focused queries"),
    QStringLiteral("- Each query should target a specific component or angle"),
    QStringLiteral("- Avoid redundancy between queries"),
    QString(),
    QStringLiteral("Response format (JSON only):"),
    QStringLiteral("{"),
    QStringLiteral(R"(  "strategy": "single|multiple",)"),
    QStringLiteral(R"(  "reasoning": "Your analysis",)"),
    QStringLiteral(R"(  "queries": ["list", "of", "queries"])"),
    QStringLiteral("}"),
    QString(),
    QStringLiteral("Break down the following question appropriately:"),
});

// Shows one full answer for each strategy, with the same keys as the format above them, so a
// changed key has to be changed in all three places. The two adjacent raw literals in the first
// example are joined by the compiler and form a single line of the prompt.
const QString kGeminiDecompositionSystem = promptLines({
    QStringLiteral(
        "You are a query decomposition expert. Analyze complex questions and break them into focused "
        "search queries."),
    QString(),
    QStringLiteral("Your task:"),
    QStringLiteral("1. Decide whether the question warrants multiple search queries"),
    QStringLiteral("2. If yes, create 2-4 specific, focused queries"),
    QStringLiteral("3. If no, create 1 optimized query"),
    QStringLiteral("4. Make each query target a different aspect of the question"),
    QString(),
    QStringLiteral("Output format (JSON):"),
    QStringLiteral("{"),
    QStringLiteral(R"(  "strategy": "single|multiple",)"),
    QStringLiteral(R"(  "reasoning": "Brief explanation of your approach",)"),
    QStringLiteral(R"(  "queries": ["query1", "query2", "query3"])"),
    QStringLiteral("}"),
    QString(),
    QStringLiteral("Examples:"),
    QStringLiteral(
        "Question: \"What are the best practices for project management, and how do they affect team "
        "productivity?\""),
    QStringLiteral("{"),
    QStringLiteral(R"(  "strategy": "multiple",)"),
    QStringLiteral(
        R"(  "reasoning": "The question asks about practices and about their effect on productivity",)"),
    QStringLiteral(R"(  "queries": ["project management best practices", "project management impact on team )"
                   R"(productivity", "team productivity factors"])"),
    QStringLiteral("}"),
    QString(),
    QStringLiteral("Question: \"How does machine learning work?\""),
    QStringLiteral("{"),
    QStringLiteral(R"(  "strategy": "single",)"),
    QStringLiteral(R"(  "reasoning": "One focused topic",)"),
    QStringLiteral(R"(  "queries": ["how machine learning works"])"),
    QStringLiteral("}"),
});

}  // namespace

norv::llm::ConversationBufferMemory ChatInitializationService::initializeMemory() {
    // Returns a new memory on each call; the caller owns it, and nothing is shared between
    // conversations through this class.
    return norv::llm::ConversationBufferMemory(
        QString::fromLatin1(norv::llm::ConversationBufferMemory::kDefaultMemoryKey));
}

PromptFamily ChatInitializationService::familyOf(const QString& modelName) {
    // Names are compared whole and with case, so "claude-4-sonnet" is Default. A model added
    // elsewhere under a new display name gets the Default prompts until it is listed here, and
    // with them the reversed message order of ranking and answering.
    if (modelName == QLatin1String("Gemini-2.5-pro") || modelName == QLatin1String("Gemini-2.5-flash"))
        return PromptFamily::Gemini;
    if (modelName == QLatin1String("Claude-4-sonnet") || modelName == QLatin1String("Claude-3.5-haiku"))
        return PromptFamily::Claude;
    return PromptFamily::Default;
}

ChatMessages ChatInitializationService::getKeywordExtractionMessages(const QString& question,
                                                                     const QString&) {
    // The question goes in unchanged as the human message; the model name plays no part.
    return {ChatMessage::system(kKeywordSystem), ChatMessage::human(question)};
}

ChatMessages ChatInitializationService::getRankingMessages(const QString& question,
                                                           const QList<RankedNoteText>& notes,
                                                           const QString& modelName) {
    // The switch names every family and has no default label, so a compiler that warns about
    // unhandled enum values points here when a family is added. Default leaves the switch for the
    // Korean prompt below.
    switch (familyOf(modelName)) {
        case PromptFamily::Claude:
            return {
                ChatMessage::system(kClaudeRankingSystem),
                ChatMessage::human(QStringLiteral("Query: ") + question +
                                   QStringLiteral("\n\nNotes to evaluate:\n") + englishNoteBlocks(notes))};
        case PromptFamily::Gemini:
            return {ChatMessage::system(kGeminiRankingSystem),
                    ChatMessage::human(QStringLiteral("Query: ") + question + QStringLiteral("\n\nNotes:\n") +
                                       englishNoteBlocks(notes))};
        case PromptFamily::Default:
            break;
    }
    // Each block ends with a newline and the join adds another, so a blank line separates two
    // notes.
    QStringList blocks;
    for (const RankedNoteText& note : notes) blocks.append(koreanNoteBlock(note));
    // The notes and the instructions go into the system text because the human message holds only
    // the question; the question therefore appears in both. The parts are joined with + and not
    // arg(), so a "%1" in a question or note stays plain text.
    const QString system =
        QStringLiteral(
            "다음은 사용자의 질문과 검색된 노트들입니다. 각 노트의 관련성을 평가해주세요.\n질문: ") +
        question + QStringLiteral("\n\n노트 목록:\n") + blocks.join(kPromptNewline) + QStringLiteral("\n\n") +
        QStringLiteral(
            "각 노트에 대해 다음 정보를 포함하여 응답해주세요:\n"
            "- 노트ID,평가점수,선정이유\n"
            "- 평가점수는 1-10 사이의 숫자\n"
            "- 각 노트는 새로운 줄에 작성\n"
            "- 다른 설명 없이 위 형식으로만 응답\n");
    // The human message comes first here, the reverse of the other two families. Code that takes
    // the system text by its position has to allow for both orders.
    return {ChatMessage::human(question), ChatMessage::system(system)};
}

ChatMessages ChatInitializationService::getResponseGenerationMessages(const QString& question,
                                                                      const QString& context,
                                                                      const QString& modelName) {
    // Claude and Gemini get the context in the human message, after the question, with the fixed
    // rules alone as system text.
    switch (familyOf(modelName)) {
        case PromptFamily::Claude:
            return {ChatMessage::system(kClaudeAnswerSystem),
                    ChatMessage::human(QStringLiteral("Question: ") + question +
                                       QStringLiteral("\n\nReference Information:\n") + context +
                                       QStringLiteral("\n\nProvide a comprehensive response."))};
        case PromptFamily::Gemini:
            return {ChatMessage::system(kGeminiAnswerSystem),
                    ChatMessage::human(
                        QStringLiteral("Query: ") + question +
                        QStringLiteral("\n\nAvailable Information:\n") + context +
                        QStringLiteral("\n\nGenerate a well-structured response addressing the query."))};
        case PromptFamily::Default:
            break;
    }
    // Here the context goes into the system text, ahead of the instructions. Unlike the Korean
    // ranking prompt, this one does not repeat the question, which is only in the human message.
    const QString system = QStringLiteral("검색된 노트 정보를 바탕으로 답변을 생성해주세요:\n") + context +
                           QStringLiteral("\n\n") +
                           QStringLiteral(
                               "답변 작성 지침:\n"
                               "1. 사용자의 질문에 직접적으로 답변\n"
                               "2. 노트의 내용을 인용할 때는 출처(제목)를 명시\n"
                               "3. 시간적 맥락이 중요한 경우 작성 날짜 정보 포함\n"
                               "4. 정보가 불완전하거나 추가 질문이 필요한 경우 명시\n"
                               "5. 답변은 마크다운 형식으로 작성\n"
                               "6. 관련 노트들 간의 연관성이 있다면 함께 설명\n"
                               "7. 각 노트가 선정된 이유를 자연스럽게 설명에 포함\n");
    return {ChatMessage::human(question), ChatMessage::system(system)};
}

ChatMessages ChatInitializationService::getMultiQueryDecompositionMessages(const QString& question,
                                                                           const QString& modelName) {
    // Only the system text differs between families. The human message is the bare question and
    // comes second for Default as well, unlike in ranking and answering.
    switch (familyOf(modelName)) {
        case PromptFamily::Claude:
            return {ChatMessage::system(kClaudeDecompositionSystem), ChatMessage::human(question)};
        case PromptFamily::Gemini:
            return {ChatMessage::system(kGeminiDecompositionSystem), ChatMessage::human(question)};
        case PromptFamily::Default:
            break;
    }
    return {ChatMessage::system(kDefaultDecompositionSystem), ChatMessage::human(question)};
}

// With texts written unquoted, [{"attributes": {}, "insert": "Hi"}] starts as "[{insert: Hi,
// attributes: ". The result is meant for a model to read and cannot be parsed back as JSON. An
// empty list gives "[]".
QString ChatInitializationService::contentText(const QJsonArray& content) {
    QStringList operations;
    for (const QJsonValue& operation : content) {
        // An element that is no object has no keys to order, so it is written as it is and keeps
        // its place in the list.
        if (!operation.isObject()) {
            operations.append(jsonTextForm(operation));
            continue;
        }
        // Stored operations put "insert" first; the object here has lost that order.
        const QJsonObject map = operation.toObject();
        QStringList pairs;
        if (map.contains(QStringLiteral("insert")))
            pairs.append(QStringLiteral("insert: ") + jsonTextForm(map.value(QStringLiteral("insert"))));
        // QJsonObject iterates in key order, so the keys attributes, insert and retain come out as
        // insert, attributes, retain. Skipping "insert" here keeps it from being written twice.
        for (auto it = map.begin(); it != map.end(); ++it)
            if (it.key() != QLatin1String("insert"))
                pairs.append(it.key() + QStringLiteral(": ") + jsonTextForm(it.value()));
        operations.append(u'{' + pairs.join(QStringLiteral(", ")) + u'}');
    }
    return u'[' + operations.join(QStringLiteral(", ")) + u']';
}

QString ChatInitializationService::timeText(const BackendTime& time) {
    QString text = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    // The padding keeps the digits in place: 678 milliseconds and 45 microseconds give ".678045",
    // while without it ".67845" would read as 678450 microseconds. With zero microseconds the
    // fraction stays at three digits.
    if (const int micros = time.subMilliseconds()) text += QString::number(micros).rightJustified(3, u'0');
    // Other time specs get no mark and no offset, so their text does not tell which zone it is in.
    if (time.timeSpec() == Qt::UTC) text += u'Z';
    return text;
}

}  // namespace app
