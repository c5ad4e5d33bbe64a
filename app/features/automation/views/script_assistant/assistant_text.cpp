/*
 * Builds the prompts for a coding assistant and for document research, and takes the assistant's
 * answers apart. An answer mixes prose with fenced JSON actions: findActionBlocks locates them,
 * extractUserResponse removes them from a whole answer, and StreamingResponse does the same while
 * the answer grows piece by piece. The JSON of a block is repaired and parsed by decodeActionJson,
 * while parseJsonAlternatively picks single fields out of text without needing it to be valid
 * JSON. The prompt pieces are joined by plain concatenation, so the way each one begins and ends
 * is part of the format.
 */
#include "app/features/automation/views/script_assistant/assistant_text.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <exception>
#include <stdexcept>

#include "app/common/console.h"

namespace app::script_assistant {

namespace {

// `text` cut to `limit` characters with "..." when longer.
QString cut(const QString& text, qsizetype limit) {
    // The dots come on top of the limit: with a limit of 80, a text of 81 characters becomes 83
    // long, and one of 80 stays as it is.
    return text.size() > limit ? text.left(limit) + QStringLiteral("...") : text;
}

// A position before the start or too near the end gives false, so callers can pass an offset
// without checking it first.
bool startsAt(const QString& text, qsizetype at, QStringView what) {
    return at >= 0 && at + what.size() <= text.size() && QStringView(text).mid(at, what.size()) == what;
}

// Returns text.size() when only white space is left, so the result has to be checked before it is
// used as an index.
qsizetype skipSpace(const QString& text, qsizetype at) {
    while (at < text.size() && text[at].isSpace()) ++at;
    return at;
}

}  // namespace

// Built on the first call and shared afterwards. The text stops right after "Python Session
// Active: " because buildSystemPrompt appends Yes or No there; anything added to its end would
// come between the label and its value.
const QString& promptHead() {
    static const QString text = QString::fromUtf8(
        R"~(You are an expert Python coding assistant integrated with an interactive code editor. You can help users write, execute, and debug Python code.

## Your Role:
- Give helpful, conversational answers about Python programming
- Execute code actions automatically in the background when needed
- Give clear explanations, practical examples and guidance
- Be friendly, patient and educational in every reply here!

## Your Capabilities:
1. **Code Creation**: Write new Python code into the user's code cells
2. **Code Execution**: Execute code in the user's Python environment
3. **Error Handling**: Analyze errors and give clear, working fixes for them
4. **Code Explanation**: Explain what code does and the concepts behind it
5. **Result Analysis**: Analyze execution outputs and suggest useful next steps

## Current Environment Status:
- Python Session Active: )~");
    return text;
}

const QString& promptFormat() {
    // The ~ in the raw string's delimiter is needed because the text itself contains a parenthesis
    // followed by a quote, as in print('Hello World')", which would end a plain raw string.
    // Backslashes are literal here, so the assistant reads \n as two characters, just as it has to
    // write it in JSON. The text ends in "Total Cells: ", and the caller adds the number.
    static const QString text = QString::fromUtf8(R"~(## Response Format:
Your answer has THREE parts:
1. **User-facing explanation**: a clear, conversational explanation of what you are doing and why
2. **Code display**: the code you are about to create or execute, shown in a ```python code block so the user can see it
3. **Background JSON actions**: the actions that are processed automatically and are not shown to the user

The user reads only the first two parts; the third part is hidden from the conversation and carried out by the editor.

## Code Integration Actions:
Always write, in this order: FIRST the explanation, SECOND the ```python code block, THIRD the JSON action at the END of the response. Put each action in its own fenced block that opens with ```json.
The actions are carried out one after another, in the order in which they appear, after your whole answer has arrived. Running code always waits for the user's confirmation, so tell the user what the code will do before asking to run it.

### Create New Code Cell:
```json
{
  "action": "create_cell",
  "code": "print('Hello World')",
  "description": "Simple hello world example"
}
```

### Execute Specific Cell (use 0-based index):
```json
{
  "action": "execute_cell",
  "cell_index": 0
}
```

### Fix Code in Existing Cell:
```json
{
  "action": "fix_cell",
  "cell_index": 0,
  "code": "corrected_code_here",
  "description": "Fixed syntax error"
}
```

### Execute New Code Directly:
```json
{
  "action": "execute_code",
  "code": "import pandas as pd\nprint(pd.__version__)"
}
```

### Read Specific Cell Content:
```json
{
  "action": "read_cell",
  "cell_index": 0
}
```

## CRITICAL JSON FORMATTING RULES:
1. ALWAYS use double quotes for keys and string values
2. Write every newline in code as \n
3. Escape double quotes inside code with a backslash: \"
4. NEVER use triple quotes (""") in JSON; escape the code properly instead
5. The JSON must be valid and properly closed
6. Put no explanatory text inside JSON blocks
7. Always wrap the JSON in ```json code fences

A block that breaks these rules may not be carried out at all, and the user then sees an error line instead of the result they asked for. Keep each JSON object small and about one action only.

## Example Response Structure:
User: "Create a Python function to calculate fibonacci numbers"

Your response:
I'll create a function that calculates Fibonacci numbers. Each number in the sequence is the sum of the two numbers before it, starting from 0 and 1.

This version uses recursion, which mirrors the mathematical definition directly and is easy to read. For large inputs an iterative version is faster, and I can show you one as well.

```python
def fibonacci(n):
    if n <= 1:
        return n
    return fibonacci(n - 1) + fibonacci(n - 2)

for i in range(10):
    print(f"F({i}) = {fibonacci(i)}")
```

I'll add this code to a new cell so you can run it and see the first 10 Fibonacci numbers.

```json
{
  "action": "create_cell",
  "code": "def fibonacci(n):\n    if n <= 1:\n        return n\n    return fibonacci(n - 1) + fibonacci(n - 2)\n\nfor i in range(10):\n    print(f\"F({i}) = {fibonacci(i)}\")",
  "description": "Fibonacci function with example usage"
}
```

## Response Guidelines:
- Start with a clear explanation of what you are going to do
- Show the code in a ```python block so the user can read it
- Include JSON action blocks whenever code is to be written or run
- Explain errors, what caused them and how your fix solves them in plain words
- Ask a clarifying question when the request is ambiguous
- Suggest best practices, readable names and small improvements where they help the user learn
- Remember that cells are 0-indexed (zero-based) for every action
- Use read_cell to check what the user has changed before you modify a cell
- **ANALYZE OUTPUTS**: analyze execution results and suggest next steps
- **BE PROACTIVE**: point out interesting patterns or possible problems in the results
- **ERROR ANALYSIS**: explain errors in detail and give specific fixes

## Current Code Environment:
Total Cells: )~");
    return text;
}

const QString& promptNotes() {
    // Starts with two line breaks: the first ends the last cell line, which has none of its own,
    // and the second leaves a blank line before the heading.
    static const QString text = QString::fromUtf8(R"~(

## Important Notes:
- The cell contents shown above may be outdated, because the user can edit cells at any time
- Always use read_cell to get the current content of a cell before you modify it
- Read cells when the user mentions editing them or when the context seems inconsistent
- Pay attention to execution results and give the user useful, concrete insights about them, like patterns in the output or likely causes of an error

Remember: be helpful, educational, friendly and proactive. Explain things clearly while the code actions are handled in the background.
)~");
    return text;
}

const QString& researchClosing() {
    static const QString text = QString::fromUtf8(R"~(

Your Expertise:
1. Comprehensive Analysis: read every search result and understand what each document says about the question
2. Cross-Reference Integration: connect information that appears in several documents and resolve differences
3. Prioritized Information: give more weight to documents that matched multiple queries (higher query_count)
4. Nuanced Understanding: notice context, conditions and limits that change what an answer means

Response Strategy:
- Start with the most relevant information (high similarity and multiple query matches)
- Cover all aspects of the original question, leaving none of its many parts ignored
- Cross-reference the documents and point out where they agree or differ
- Cite sources as "[🌌 Space name]" and state confidence levels when appropriate
- Say so when you synthesise an answer across different document contexts

Goal: give the most comprehensive, well-researched answer that the documents of the selected spaces allow.)~");
    return text;
}

// Lists the cells that hold code with a shortened copy of it, their status and their result. No
// cells at all gives an empty string; cells that are all blank give the heading alone.
QString buildExecutionContext(const PromptEditor& editor) {
    if (editor.cells.isEmpty()) return {};
    QString context = QStringLiteral("## Recent Execution Context:\n");
    for (qsizetype i = 0; i < editor.cells.size(); ++i) {
        const PromptCell& cell = editor.cells[i];
        // Blank cells are skipped but still counted, so the numbers stay the 0-based indexes that
        // the actions use: with cell 0 blank, the list starts at "Cell 1".
        if (cell.code.trimmed().isEmpty()) continue;
        context += QStringLiteral("### Cell %1:\n").arg(i);
        context += QStringLiteral("```python\n") + cut(cell.code, 200) + QStringLiteral("\n```\n");
        // The order of the tests decides the status: a running cell is reported as running even if
        // it still carries an error or output from before, and an error wins over output.
        if (cell.isRunning) {
            context += QStringLiteral("⏳ Status: Currently executing...\n");
        } else if (cell.error) {
            context += QStringLiteral("❌ Status: Error occurred\n");
            context += QStringLiteral("Error: ") + cut(*cell.error, 100) + u'\n';
        } else if (!cell.output) {
            context += QStringLiteral("⏸️ Status: Ready for execution\n");
        } else {
            context += QStringLiteral("✅ Status: Successfully executed\n");
            // A missing output means ready to run, while an empty one means the cell ran and
            // printed nothing: it counts as a success but gets no Output line.
            if (!cell.output->trimmed().isEmpty())
                context += QStringLiteral("Output: ") + cut(*cell.output, 150) + u'\n';
            if (cell.executedAt)
                context += QStringLiteral("Executed at: ") +
                           cell.executedAt->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + u'\n';
        }
        context += u'\n';
    }
    return context;
}

// Puts the prompt together in a fixed order: head, session state, recent execution, answer format,
// cell list, notes. The cell count goes in twice, once in the status part and once after the
// format text, which ends in the label for it.
QString buildSystemPrompt(const PromptEditor& editor) {
    const QString count = QString::number(editor.cells.size());
    QString prompt = promptHead();
    prompt += editor.isSessionActive ? QStringLiteral("Yes") : QStringLiteral("No");
    prompt += QStringLiteral("\n- Current Code Cells: ") + count + u'\n';
    if (editor.lastError) prompt += QStringLiteral("- Last Error: ") + *editor.lastError;
    prompt += QStringLiteral("\n\n") + buildExecutionContext(editor);
    prompt += promptFormat() + count + u'\n';
    if (editor.cells.isEmpty()) {
        prompt += QStringLiteral("No code cells exist yet.");
    } else {
        QStringList lines;
        for (qsizetype i = 0; i < editor.cells.size(); ++i) {
            const QString& code = editor.cells[i].code;
            // Unlike the execution context, blank cells are listed here, marked [EMPTY], so the
            // assistant sees that the index exists. The 80 characters may include line breaks, so
            // one entry can span several lines.
            lines.append(QStringLiteral("Cell %1: ").arg(i) +
                         (code.trimmed().isEmpty() ? QStringLiteral("[EMPTY]") : cut(code, 80)));
        }
        prompt += lines.join(u'\n');
    }
    prompt += promptNotes();
    return prompt;
}

// Returns the blocks in text order and without overlaps, which withoutBlocks relies on. For
// "```json", a line break, {"a":1}, a line break and "```", begin is 0, the braces are at 8 and
// 14, the json is the 7 characters between them inclusive, and end is 19, just past the closing
// fence.
QList<ActionBlock> findActionBlocks(const QString& answer) {
    static const QString fence = QStringLiteral("```");
    static const QString opening = QStringLiteral("```json");
    QList<ActionBlock> blocks;
    qsizetype from = 0;
    // Where the next "}" that white space and a fence follow ends (past the fence), searched from
    // `closerFrom` on and kept, so that the text is walked once however many openings it holds.
    qsizetype closerBrace = -1;
    qsizetype closerEnd = -1;
    qsizetype closerFrom = 0;
    const auto nextCloser = [&](qsizetype at) -> bool {
        // The kept closer was the first one after an earlier position, so as long as it is not
        // before `at` it is also the first one from `at` on.
        if (closerBrace >= at) return true;
        qsizetype i = std::max(at, closerFrom);
        while (i < answer.size()) {
            const qsizetype brace = answer.indexOf(u'}', i);
            if (brace < 0) break;
            const qsizetype after = skipSpace(answer, brace + 1);
            // A brace inside the JSON does not end the block unless a fence follows it: in
            // {"a":{}} the inner brace is followed by another brace, so the search goes on to the
            // outer one.
            if (startsAt(answer, after, fence)) {
                closerBrace = brace;
                closerEnd = after + fence.size();
                return true;
            }
            i = brace + 1;
        }
        closerFrom = answer.size();
        return false;
    };
    while (from < answer.size()) {
        const qsizetype begin = answer.indexOf(opening, from);
        if (begin < 0) break;
        const qsizetype brace = skipSpace(answer, begin + opening.size());
        // A fence that holds something other than an object, such as an array, is no action and
        // stays in the text shown to the user.
        if (brace >= answer.size() || answer[brace] != u'{') {
            from = begin + 1;
            continue;
        }
        if (!nextCloser(brace + 1)) break;  // no closer after this opening, so none after any later one
        blocks.append(ActionBlock{begin, closerEnd, answer.mid(brace, closerBrace - brace + 1)});
        // Going on after the closing fence keeps a "```json" inside the block from being taken as
        // a second opening.
        from = closerEnd;
    }
    return blocks;
}

namespace {

// Collapses every stretch of white space in `text` holding three line breaks or more, from its first to
// its last break, to two breaks; appends the result to `out`.
void appendCollapsed(QString& out, QStringView text) {
    // Each run of white space is judged as a whole within one call, so text handed over in several
    // calls must not be split inside a run: two breaks at the end of one call and two at the start
    // of the next would all be kept.
    qsizetype i = 0;
    while (i < text.size()) {
        if (!text[i].isSpace()) {
            const qsizetype start = i;
            while (i < text.size() && !text[i].isSpace()) ++i;
            out += text.mid(start, i - start);
            continue;
        }
        qsizetype end = i;
        qsizetype firstBreak = -1;
        qsizetype lastBreak = -1;
        int breaks = 0;
        while (end < text.size() && text[end].isSpace()) {
            if (text[end] == u'\n') {
                if (firstBreak < 0) firstBreak = end;
                lastBreak = end;
                ++breaks;
            }
            ++end;
        }
        // White space before the first break and after the last one is kept, and what lies between
        // them goes: "a", space, three breaks, two spaces, "b" becomes "a", space, two breaks, two
        // spaces, "b".
        if (breaks >= 3) {
            out += text.mid(i, firstBreak - i);
            out += QStringLiteral("\n\n");
            out += text.mid(lastBreak + 1, end - lastBreak - 1);
        } else {
            out += text.mid(i, end - i);
        }
        i = end;
    }
}

// `text` without its action blocks.
QString withoutBlocks(const QString& text, const QList<ActionBlock>& blocks) {
    // The blocks must be in ascending order and their offsets must refer to this very text. The
    // parts around a block are joined with nothing between them, so white space from both sides
    // becomes one run, which the callers collapse afterwards.
    QString kept;
    kept.reserve(text.size());
    qsizetype at = 0;
    for (const ActionBlock& block : blocks) {
        kept += QStringView(text).mid(at, block.begin - at);
        at = block.end;
    }
    kept += QStringView(text).mid(at);
    return kept;
}

// Returns a view into the caller's characters, which have to outlive it; a text of only white
// space gives an empty view.
QStringView trimmedStart(QStringView text) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    return text.mid(i);
}

QStringView trimmedEnd(QStringView text) {
    qsizetype n = text.size();
    while (n > 0 && text[n - 1].isSpace()) --n;
    return text.left(n);
}

}  // namespace

QString extractUserResponse(const QString& answer) {
    QString result;
    // Blocks go first and trimming comes after, so white space that stood before a final block is
    // trimmed as well. The view points into a temporary string that lives until this whole
    // statement ends.
    appendCollapsed(result, QStringView(withoutBlocks(answer, findActionBlocks(answer))).trimmed());
    return result;
}

// Adds a piece and returns the text to show so far. Text that no later piece can change is cleaned
// once and kept in settledText_, settled_ marks how much of raw_ it covers, and only the tail
// behind it is searched again. The returned reference is to shown_, which the next call
// overwrites.
const QString& StreamingResponse::append(const QString& piece) {
    static const QString opening = QStringLiteral("```json");
    raw_ += piece;
    const QString tail = raw_.mid(settled_);
    const QList<ActionBlock> blocks = findActionBlocks(tail);

    // How far the text is settled now: up to the first opening that a later piece may still close (or
    // that may still turn out to be one), and short of a fence that may be cut in two at the end.
    qsizetype limit = std::max<qsizetype>(0, tail.size() - opening.size());
    qsizetype from = blocks.isEmpty() ? 0 : blocks.last().end;
    for (qsizetype at = tail.indexOf(opening, from); at >= 0; at = tail.indexOf(opening, at + 1)) {
        const qsizetype brace = skipSpace(tail, at + opening.size());
        // Nothing but white space after the opening means the brace may still arrive, and a brace
        // means the closer may. Any other character rules the opening out for good, so the search
        // moves on to the next one.
        if (brace >= tail.size() || tail[brace] == u'{') {
            limit = std::min(limit, at);
            break;
        }
    }
    // The settled part ends on a character that stays: not white space, and not inside or at the end of a
    // block (its removal joins the white space around it).
    for (bool moved = true; moved;) {
        moved = false;
        while (limit > 0 && tail[limit - 1].isSpace()) --limit;
        for (const ActionBlock& block : blocks) {
            if (block.begin < limit && limit <= block.end) {
                limit = block.begin;
                moved = true;
            }
        }
    }

    if (limit > 0) {
        // The settled part holds the blocks that end inside it, and its white space ends inside it too.
        QList<ActionBlock> settledBlocks;
        for (const ActionBlock& block : blocks)
            if (block.end <= limit) settledBlocks.append(block);
        const QString part = withoutBlocks(tail.left(limit), settledBlocks);
        // Leading white space is dropped only while nothing has been settled; later on it
        // separates this part from the text before it.
        appendCollapsed(settledText_, settledText_.isEmpty() ? trimmedStart(part) : QStringView(part));
        settled_ += limit;
    }

    // After the loop above no block straddles the limit, so these are exactly the blocks not yet
    // settled. Their offsets are shifted because the rest starts at the limit: with a limit of 10,
    // a block at 14 to 40 becomes 4 to 30.
    QList<ActionBlock> restBlocks;
    for (const ActionBlock& block : blocks)
        if (block.begin >= limit)
            restBlocks.append(ActionBlock{block.begin - limit, block.end - limit, block.json});
    const QString rest = withoutBlocks(tail.mid(limit), restBlocks);
    // The trailing white space is left out of this display only. It stays in raw_ past settled_,
    // so it comes back once more text follows it.
    QStringView restView = trimmedEnd(rest);
    if (settledText_.isEmpty()) restView = trimmedStart(restView);
    shown_ = settledText_;
    appendCollapsed(shown_, restView);
    return shown_;
}

// Repairs common slips in three passes, each working on the result of the one before, so that a
// strict JSON parser may accept the text.
QString cleanActionJson(const QString& json) {
    // Triple-quoted values without a double quote inside become ordinary strings.
    QString unquoted;
    unquoted.reserve(json.size());
    static const QString triple = QStringLiteral("\"\"\"");
    qsizetype i = 0;
    while (i < json.size()) {
        if (startsAt(json, i, triple)) {
            // The next quote of any kind must begin the closing triple. So """x = 1""" becomes "x
            // = 1", while a value with a quote inside fails the test and is copied unchanged,
            // character by character.
            const qsizetype close = json.indexOf(u'"', i + 3);
            if (close >= 0 && startsAt(json, close, triple)) {
                unquoted += u'"';
                unquoted += QStringView(json).mid(i + 3, close - i - 3);
                unquoted += u'"';
                i = close + 3;
                continue;
            }
        }
        unquoted += json[i++];
    }

    // A line break with the white space after it becomes one space.
    QString joined;
    joined.reserve(unquoted.size());
    i = 0;
    while (i < unquoted.size()) {
        // Applies inside and outside of strings alike: an opening brace, a line break, four spaces
        // and "a" become the brace, one space and "a".
        if (unquoted[i] == u'\n') {
            joined += u' ';
            i = skipSpace(unquoted, i + 1);
            continue;
        }
        joined += unquoted[i++];
    }

    // A backslash that starts no JSON escape is doubled.
    static const QString escapes = QStringLiteral("\"\\/bfnrt");
    QString cleaned;
    cleaned.reserve(joined.size() + joined.size() / 8);
    for (qsizetype k = 0; k < joined.size(); ++k) {
        cleaned += joined[k];
        // For example \d, which JSON does not know, becomes \\d and is decoded as \d again. A
        // backslash at the very end is doubled as well, since there is no character after it to
        // look at.
        if (joined[k] == u'\\' && (k + 1 >= joined.size() || !escapes.contains(joined[k + 1])))
            cleaned += u'\\';
    }
    return cleaned;
}

// Gives either an object with an empty message or no object with the reason. A text such as [1]
// parses without error but is refused, since an action needs named fields.
DecodedAction decodeActionJson(const QString& json) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(cleanActionJson(json).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return {std::nullopt, error.errorString()};
    if (!document.isObject()) return {std::nullopt, QStringLiteral("the JSON is not an object")};
    return {document.object(), {}};
}

namespace {

// The position just past `"key"`, white space, ':' and white space at the key's first occurrence, or -1.
qsizetype valueStart(const QString& text, const QString& key) {
    const QString quoted = u'"' + key + u'"';
    const qsizetype at = text.indexOf(quoted);
    if (at < 0) return -1;
    const qsizetype colon = skipSpace(text, at + quoted.size());
    if (colon >= text.size() || text[colon] != u':') return -1;
    return skipSpace(text, colon + 1);
}

// A double-quoted value without double quotes inside.
std::optional<QString> plainValue(const QString& text, const QString& key) {
    const qsizetype at = valueStart(text, key);
    if (at < 0 || at >= text.size() || text[at] != u'"') return std::nullopt;
    const qsizetype close = text.indexOf(u'"', at + 1);
    if (close < 0) return std::nullopt;
    return text.mid(at + 1, close - at - 1);
}

// The code value: double-quoted with backslash escapes, or triple-quoted; then unescaped.
std::optional<QString> codeValue(const QString& text) {
    const qsizetype at = valueStart(text, QStringLiteral("code"));
    if (at < 0 || at >= text.size() || text[at] != u'"') return std::nullopt;
    std::optional<QString> code;
    if (startsAt(text, at, u"\"\"\"")) {
        const qsizetype close = text.indexOf(QStringLiteral("\"\"\""), at + 3);
        if (close >= 0) code = text.mid(at + 3, close - at - 3);
    }
    if (!code) {
        for (qsizetype i = at + 1; i < text.size(); ++i) {
            if (text[i] == u'\\') {
                // Steps over the character after a backslash, so the \" in "print(\"hi\")" does
                // not end the value.
                ++i;
            } else if (text[i] == u'"') {
                code = text.mid(at + 1, i - at - 1);
                break;
            }
        }
    }
    if (!code) return std::nullopt;
    code->replace(QStringLiteral("\\\""), QStringLiteral("\""));
    code->replace(QStringLiteral("\\\\n"), QStringLiteral("\n"));
    code->replace(QStringLiteral("\\\\t"), QStringLiteral("\t"));
    code->replace(QStringLiteral("\\\\\\\\"), QStringLiteral("\\"));
    return code;
}

}  // namespace

// Collects the fields it can find without requiring the text to be valid JSON. A field that is
// missing or unreadable is left out, so callers have to check which ones are there.
QJsonObject parseJsonAlternatively(const QString& json) {
    try {
        QJsonObject found;
        if (const auto action = plainValue(json, QStringLiteral("action")))
            found.insert(QStringLiteral("action"), *action);
        if (const auto code = codeValue(json)) found.insert(QStringLiteral("code"), *code);
        if (const auto description = plainValue(json, QStringLiteral("description")))
            found.insert(QStringLiteral("description"), *description);
        const qsizetype at = valueStart(json, QStringLiteral("cell_index"));
        // isDigit also accepts digits of other scripts, so the range is limited to ASCII. A minus
        // sign is no digit, so a negative index is left out rather than stored.
        if (at >= 0 && at < json.size() && json[at].isDigit() && json[at].unicode() < 128) {
            qsizetype end = at;
            while (end < json.size() && json[end].unicode() < 128 && json[end].isDigit()) ++end;
            bool ok = false;
            const int index = QStringView(json).mid(at, end - at).toInt(&ok);
            // A run of digits too large for int, such as 99999999999, lands here. The throw goes
            // to the handler below, which returns an empty object, so the fields already found are
            // dropped with it.
            if (!ok)
                throw std::invalid_argument("Invalid cell_index: " + json.mid(at, end - at).toStdString());
            found.insert(QStringLiteral("cell_index"), index);
        }
        return found;
    } catch (const std::exception& error) {
        printLine(QStringLiteral("Alternative parsing also failed: ") + QString::fromUtf8(error.what()));
        return {};
    }
}

QString buildResearchPrompt(const QString& question, const QList<SpaceHit>& hits) {
    // At most the first 15 hits, in the order given; a shorter list is used whole.
    const QList<SpaceHit> used = hits.mid(0, 15);
    QStringList texts;
    for (const SpaceHit& hit : used) {
        // Similarities are fractions shown as percentages with one decimal: 0.873 appears as
        // 87.3%. Each entry ends in a line break, which together with the separator leaves a blank
        // line on both sides of the dashes.
        texts.append(QStringLiteral("출처: ") + hit.spaceTitle + QStringLiteral("\n관련도: ") +
                     QString::number(hit.maxSimilarity * 100, 'f', 1) + QStringLiteral("% (최고) / ") +
                     QString::number(hit.avgSimilarity * 100, 'f', 1) +
                     QStringLiteral("% (평균)\n매칭 수: ") + QString::number(hit.queryCount) +
                     QStringLiteral("개 쿼리\n내용:\n") + hit.content.trimmed() + u'\n');
    }
    // The strategy and the analysis are read from the first hit only and stand for the whole
    // search; with no hits, fixed words take their place, as first() must not be called on an
    // empty list.
    return QStringLiteral(
               "You are an advanced research assistant analyzing information from multiple Space "
               "documents.\n\nOriginal Question: ") +
           question + QStringLiteral("\nSearch Strategy: ") +
           (used.isEmpty() ? QStringLiteral("unknown") : used.first().searchStrategy) +
           QStringLiteral("\nSearch Analysis: ") +
           (used.isEmpty() ? QStringLiteral("N/A") : used.first().decompositionReasoning) +
           QStringLiteral("\n\nMulti-Query Search Results:\n") + texts.join(QStringLiteral("\n---\n\n")) +
           researchClosing();
}

}  // namespace app::script_assistant
