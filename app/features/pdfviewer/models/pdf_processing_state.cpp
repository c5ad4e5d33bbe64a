/*
 * Turns a pipeline status into text and derives new pipeline states from old ones without changing
 * the original.
 */
#include "app/features/pdfviewer/models/pdf_processing_state.h"

#include <array>
#include <utility>

namespace app {

QString toString(PdfProcessingStatus status) {
    // Indexed by the enum's value, so both lists must keep the same order and length: `embedding`
    // is 3 and gives "PdfProcessingStatus.embedding". A value outside the list makes `at` throw
    // std::out_of_range.
    static const std::array<const char*, 7> names{"idle",    "uploading", "extracting", "embedding",
                                                  "storing", "completed", "error"};
    return QStringLiteral("PdfProcessingStatus.") + QLatin1String(names.at(static_cast<size_t>(status)));
}

PdfProcessingState PdfProcessingState::copyWith(PdfProcessingStatus newStatus,
                                                std::optional<QString> newMessage,
                                                std::optional<double> newProgress,
                                                std::optional<QString> newErrorMessage,
                                                std::optional<QString> newPdfId,
                                                std::optional<QString> newStorageUrl) const {
    PdfProcessingState next = *this;
    next.status = newStatus;
    if (newMessage) next.message = std::move(newMessage);
    if (newProgress) next.progress = *newProgress;
    // An earlier error text therefore stays when a failed state moves on to `uploading`; an empty
    // string can replace it, nullopt cannot.
    if (newErrorMessage) next.errorMessage = std::move(newErrorMessage);
    if (newPdfId) next.pdfId = std::move(newPdfId);
    if (newStorageUrl) next.storageUrl = std::move(newStorageUrl);
    return next;
}

}  // namespace app
