/*
 * Opens a PDF on a background thread and returns it ready for the thread that asked. The file's
 * bytes pass checkPdfBytes first; only then does the engine load the same path, after which the
 * page count is checked and the first pages are measured. Failures found on the way are thrown as
 * norv::MessageError inside the background work.
 */
#include "app/features/pdfviewer/utils/pdf_loading.h"

#include <QFile>
#include <QLocale>
#include <QPdfDocument>
#include <QThread>
#include <algorithm>
#include <memory>

#include "platform/async/background.h"
#include "platform/state/errors.h"

namespace app {

namespace {

QString loadErrorText(QPdfDocument::Error error) {
    switch (error) {
        case QPdfDocument::Error::FileNotFound:
            return QStringLiteral("PDF 파일을 찾을 수 없습니다");
        case QPdfDocument::Error::IncorrectPassword:
            return QStringLiteral("암호로 보호된 PDF입니다");
        case QPdfDocument::Error::UnsupportedSecurityScheme:
            return QStringLiteral("지원하지 않는 보안 방식의 PDF입니다");
        default:
            return QStringLiteral("PDF 파일이 손상되었거나 읽을 수 없습니다");
    }
}

}  // namespace

QCoro::Task<LoadedPdf> loadPdf(QString path, PdfLimits limits) {
    // Taken before the work starts, as inside the lambda currentThread would name the background
    // thread.
    QThread* const receiver = QThread::currentThread();
    auto loading = norv::runInBackground([path, limits, receiver] {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw norv::MessageError(QStringLiteral("PDF 파일을 찾을 수 없습니다"));
        // Mapped rather than read: the check walks the file once, and the engine reads it again on its own.
        const qint64 size = file.size();
        // An empty file is not mapped; it takes the readAll path and checkPdfBytes rejects it as
        // empty. A failed mapping also falls back to reading.
        const uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
        const QByteArray bytes = mapped ? QByteArray() : file.readAll();
        checkPdfBytes(mapped ? QByteArrayView(mapped, size) : QByteArrayView(bytes), limits);
        if (mapped) file.unmap(const_cast<uchar*>(mapped));
        file.close();

        auto document = std::make_unique<QPdfDocument>();
        const QPdfDocument::Error error = document->load(path);
        if (error != QPdfDocument::Error::None) throw norv::MessageError(loadErrorText(error));
        const int count = document->pageCount();
        if (count <= 0) throw norv::MessageError(QStringLiteral("PDF에 페이지가 없습니다"));
        if (count > kMaxPdfPages)
            throw norv::MessageError(QStringLiteral("페이지가 너무 많은 PDF입니다 (최대 %1쪽)")
                                         .arg(QLocale(QLocale::English).toString(kMaxPdfPages)));
        LoadedPdf loaded;
        loaded.pageCount = count;
        for (int page = 0; page < std::min(count, kPdfPagesMeasuredAtOpening); ++page)
            loaded.firstPageSizes.append(document->pagePointSize(page));
        // An object can only be pushed to another thread from the one it lives on, so this must
        // run here. Until `release` gives up ownership, the unique_ptr deletes the document on any
        // throw.
        document->moveToThread(receiver);
        loaded.document = document.release();
        return loaded;
    });
    co_return co_await loading;
}

}  // namespace app
