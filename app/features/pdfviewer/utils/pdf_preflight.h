#pragma once

#include <QByteArrayView>
#include <QtGlobal>

namespace app {

// What the viewer allows a stored PDF before the PDF engine sees it.
struct PdfLimits {
    // Bytes one compressed stream may inflate to: the engine inflates a stream whole when a page draws it.
    qint64 maxStreamBytes = qint64(64) << 20;
    // Bytes all compressed streams together may inflate to: bounds the time of the check itself, and what
    // one page drawing many streams can take.
    qint64 maxInflatedBytes = qint64(1) << 30;
};

// Looks over the bytes of a file before it is opened as a PDF: it must be one (a "%PDF-" header near the
// start), and its deflated streams may not inflate past `limits` (a compression bomb would take the engine
// to a gigabyte and many seconds). Inflates each stream into a small scratch buffer, so it needs little
// memory whatever the file holds. Throws norv::MessageError, in the words the viewer shows.
void checkPdfBytes(QByteArrayView bytes, const PdfLimits& limits = {});

}  // namespace app
