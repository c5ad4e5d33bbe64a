#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace app::script_assistant {

// What the prompt reads of one cell of the cell editor.
struct PromptCell {
    QString code;
    bool isRunning = false;
    std::optional<QString> output;
    std::optional<QString> error;
    std::optional<QDateTime> executedAt;
};

// What the prompt reads of the cell editor at the moment of asking.
struct PromptEditor {
    bool isSessionActive = false;
    std::optional<QString> lastError;
    QList<PromptCell> cells;
};

// The system prompt of one general-mode question.
QString buildSystemPrompt(const PromptEditor& editor);
// The "Recent Execution Context" section of that prompt; empty without cells.
QString buildExecutionContext(const PromptEditor& editor);

// One fenced json block of an answer: where it starts and ends in the answer and the "{...}" it holds.
struct ActionBlock {
    qsizetype begin = 0;
    qsizetype end = 0;
    QString json;
};

// Every action block of `answer`, in order of appearance, in one pass over the text: a fence of three
// backticks and "json", optional white space, the shortest "{...}" that is followed by optional white
// space and three backticks.
QList<ActionBlock> findActionBlocks(const QString& answer);

// The answer as the user sees and the room keeps it: without its action blocks, trimmed, and with every
// stretch of white space holding three line breaks or more cut to two line breaks.
QString extractUserResponse(const QString& answer);

// An action block's text made decodable: triple-quoted values become ordinary strings, line breaks with
// the white space after them become one space, and a backslash that starts no JSON escape is doubled.
QString cleanActionJson(const QString& json);

// The result of decoding an action block: the object, or the decoder's complaint.
struct DecodedAction {
    std::optional<QJsonObject> object;
    QString error;
};
DecodedAction decodeActionJson(const QString& json);

// The tolerant reading of a block that did not decode: whichever of "action", "code", "description" and
// "cell_index" can be found, each at its first occurrence. Never throws; a failure gives an empty map.
QJsonObject parseJsonAlternatively(const QString& json);

// One hit of the multi-query search of spaces, as the research prompt reads it.
struct SpaceHit {
    QString spaceTitle;
    double maxSimilarity = 0;
    double avgSimilarity = 0;
    int queryCount = 0;
    QString content;
    QString searchStrategy;
    QString decompositionReasoning;
};
// The system prompt of a space-mode answer grounded in `hits` (the first 15 are used).
QString buildResearchPrompt(const QString& question, const QList<SpaceHit>& hits);

// The prompt's three fixed texts, for their sizes.
const QString& promptHead();
const QString& promptFormat();
const QString& promptNotes();
const QString& researchClosing();

}  // namespace app::script_assistant

namespace app::script_assistant {

// extractUserResponse of an answer that grows piece by piece, at a cost that follows the piece rather than
// the answer: the part of the text that no later piece can change any more is cleaned once and kept, and
// only the rest (an action block still open, trailing white space) is cleaned again.
class StreamingResponse {
public:
    // Adds a piece; returns the cleaned answer so far, always equal to extractUserResponse(raw()).
    const QString& append(const QString& piece);
    const QString& raw() const { return raw_; }
    const QString& shown() const { return shown_; }

private:
    QString raw_;
    // raw_[0, settled_) is cleaned for good into settledText_; the character before settled_ is not white
    // space, and no action block begins before settled_ that ends after it.
    qsizetype settled_ = 0;
    QString settledText_;
    QString shown_;
};

}  // namespace app::script_assistant
