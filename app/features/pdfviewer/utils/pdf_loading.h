#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSizeF>
#include <QString>

#include "app/features/pdfviewer/utils/pdf_preflight.h"

class QPdfDocument;

namespace app {

// The most pages the viewer lays out.
inline constexpr int kMaxPdfPages = 1000000;
// How many pages are measured when a PDF is opened; the page view measures the others as they are shown.
inline constexpr int kPdfPagesMeasuredAtOpening = 16;

// A PDF opened for the viewer: the document (owned by the receiver, living on its thread), its page count
// and the sizes of its first pages in points.
struct LoadedPdf {
    QPdfDocument* document = nullptr;
    int pageCount = 0;
    QList<QSizeF> firstPageSizes;
};

// Opens the PDF at `path` off the GUI thread: checks its bytes against `limits`, opens it and measures its
// first pages, then hands the document to the awaiting thread. A file that is no readable PDF, has no page
// or more than kMaxPdfPages, or breaks a limit throws norv::MessageError in the words the viewer shows.
QCoro::Task<LoadedPdf> loadPdf(QString path, PdfLimits limits = {});

}  // namespace app
