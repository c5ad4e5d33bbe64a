#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

#include "platform/llm/chat_message.h"

namespace app {

class CanvasModel;
class NoteModel;

// What the chat panel beside a note talks about, and the texts that tell the model about it.
namespace note_chat {

enum class ContextType { note, pdf, none };

// "note:<id>" when a note is given (also with a PDF), else "pdf:<id>", else "none".
QString contextId(const std::optional<QString>& noteId, const std::optional<QString>& pdfId);
ContextType contextTypeOf(const std::optional<QString>& noteId, const std::optional<QString>& pdfId);

// The question of the pair that carries the context at the head of the memory.
inline const QString kContextPairInput = QStringLiteral("System: Context loaded");

// The context text without a note or PDF.
QString generalContextText();
// The context text of a PDF row ("file_name").
QString pdfContextText(const QString& fileName);
// One linked note or drawing: its title and what it says.
struct LinkedItem {
    QString title;
    QString text;
};
// The context text of a note: its plain text, then its linked notes and drawings.
QString noteContextText(const QString& title, const QString& plainText, const QList<LinkedItem>& notes,
                        const QList<LinkedItem>& diagrams);

// The text inserts of an operation list joined, runs of line breaks as one space, trimmed. None when an
// operation is not a map.
std::optional<QString> plainText(const QJsonArray& operations);
// The same, the empty text for a list that is not one of maps.
QString plainTextOrEmpty(const QJsonArray& operations);

// The ids the note and canvas links of an operation list name: legacy title links and empty ids left
// out, each id once, in order of first appearance.
QStringList noteLinkIds(const QJsonArray& operations);
QStringList canvasLinkIds(const QJsonArray& operations);

// A short summary of a drawing's scene: counts by kind, up to three sample texts and up to five sample
// connections between labelled shapes. "내용 없음" without a scene, "요약 불가" when nothing is counted,
// "요약 중 오류: " and the reason when a value has the wrong type.
QString summarizeScene(const std::optional<QJsonObject>& scene);
QString summarizeExcalidraw(const CanvasModel& canvas);
// The label of a shape among the scene's text elements: its bound text, the nearest text inside it, the
// nearest text anywhere, its type, the start of its id, "도형". Throws SceneError for a coordinate that
// is not a number.
QString inferShapeLabel(const QJsonObject& shape, const QList<QJsonObject>& texts);
// The same labels by comparing every shape with every text; kept to check the faster search against.
QStringList shapeLabelsByPairs(const QList<QJsonObject>& shapes, const QList<QJsonObject>& texts);
QStringList shapeLabels(const QList<QJsonObject>& shapes, const QList<QJsonObject>& texts);
// How many texts the label searches of this thread have weighed so far: the work of a summary, which does
// not grow with the square of its size.
qint64 textsComparedForLabels();

class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One question with its answer, as the memory keeps it.
struct Pair {
    QString input;
    QString output;
    bool operator==(const Pair&) const = default;
};

// The exchanges of a memory that a new context keeps: all of them, without the first when its answer
// is a note or PDF context; a last message without a partner is dropped.
QList<Pair> carriedOver(const norv::llm::ChatMessages& history);

}  // namespace note_chat

}  // namespace app
