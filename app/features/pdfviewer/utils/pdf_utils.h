#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

#include "app/common/models/picked_file.h"

namespace app {

// The document-parse service that turns a picked PDF into text, and the text it yields.
class PdfUtils {
public:
    // Sends the PDF (always as "document.pdf") to the parse service (document_parse) and answers its JSON
    // object. Every failure, a null answer included, is printed and thrown.
    static QCoro::Task<QJsonObject> callUpstageDocumentParse(PickedFile file);
    // The elements' texts, "(page: N) text" each, a blank line apart; charts, figures and footers left
    // out. None when nothing is left.
    static std::optional<QString> extractTextFromAnalysisResult(const QJsonObject& answer);

    static QUrl documentParseUrl();
};

}  // namespace app
