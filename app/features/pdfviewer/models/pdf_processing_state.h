#pragma once

#include <QString>
#include <optional>

namespace app {

// The steps of the PDF pipeline, in the order the progress dialog knows them.
enum class PdfProcessingStatus { idle, uploading, extracting, embedding, storing, completed, error };

// "PdfProcessingStatus." followed by the value's name.
QString toString(PdfProcessingStatus status);

// Where the PDF pipeline stands.
struct PdfProcessingState {
    PdfProcessingStatus status = PdfProcessingStatus::idle;
    std::optional<QString> message;
    // 0 to 1.
    double progress = 0.0;
    std::optional<QString> errorMessage;
    std::optional<QString> pdfId;
    std::optional<QString> storageUrl;

    // A copy with `status` and the given fields; a field not given keeps its value (none clears nothing).
    PdfProcessingState copyWith(PdfProcessingStatus newStatus,
                                std::optional<QString> newMessage = std::nullopt,
                                std::optional<double> newProgress = std::nullopt,
                                std::optional<QString> newErrorMessage = std::nullopt,
                                std::optional<QString> newPdfId = std::nullopt,
                                std::optional<QString> newStorageUrl = std::nullopt) const;

    bool operator==(const PdfProcessingState& other) const = default;
};

}  // namespace app
