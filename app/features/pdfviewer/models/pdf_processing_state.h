#pragma once

#include <QString>
#include <optional>

namespace app {

enum class PdfProcessingStatus { idle, uploading, extracting, embedding, storing, completed, error };

// Where the PDF pipeline stands.
struct PdfProcessingState {
    PdfProcessingStatus status = PdfProcessingStatus::idle;
    std::optional<QString> message;
    // 0 to 1.
    double progress = 0.0;
    std::optional<QString> errorMessage;
    std::optional<QString> pdfId;
    std::optional<QString> storageUrl;

    bool operator==(const PdfProcessingState& other) const = default;
};

}  // namespace app
