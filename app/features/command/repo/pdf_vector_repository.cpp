#include "app/features/command/repo/pdf_vector_repository.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <exception>
#include <utility>

#include "platform/state/errors.h"

namespace app {

namespace {

const QString kPdfDocuments = QStringLiteral("pdf_documents");

// Prints "❌ " + failure + cause and throws failure + cause.
[[noreturn]] void failPdf(const QString& failure, const std::exception_ptr& cause) {
    const QString text = failure + norv::describeError(cause);
    qInfo().noquote() << QStringLiteral("❌ ") + text;
    throw PdfRepositoryError(text.toStdString());
}

}  // namespace

PdfVectorRepository::PdfVectorRepository(norv::backend::BackendClient client) : client_(std::move(client)) {}

QCoro::Task<QList<QVariantMap>> PdfVectorRepository::getUserPdfs(QString userId) {
    std::exception_ptr failure;
    try {
        auto reading = client_.from(kPdfDocuments)
                           .select()
                           .eq(QStringLiteral("user_id"), userId)
                           .order(QStringLiteral("created_at"), {.ascending = false})
                           .execute();
        const QJsonValue rows = co_await reading;
        QList<QVariantMap> pdfs;
        for (const QJsonValue& row : rows.toArray()) pdfs.append(row.toObject().toVariantMap());
        co_return pdfs;
    } catch (...) {
        failure = std::current_exception();
    }
    failPdf(QStringLiteral("PDF 목록 조회 실패: "), failure);
}

QCoro::Task<void> PdfVectorRepository::renamePdf(QString newName, QString pdfId, QString userId) {
    QJsonObject values;
    values.insert(QStringLiteral("file_name"), newName);
    auto updating = updateOwnPdf(values, pdfId, userId, QStringLiteral("✅ PDF 파일명 변경 완료: ") + newName,
                                 QStringLiteral("PDF 파일명 변경 실패: "));
    co_await updating;
}

QCoro::Task<void> PdfVectorRepository::movePdfToFolder(std::optional<QString> folderId, QString pdfId,
                                                       QString userId) {
    QJsonObject values;
    values.insert(QStringLiteral("folder_id"), folderId ? QJsonValue(*folderId) : QJsonValue());
    auto updating =
        updateOwnPdf(values, pdfId, userId,
                     QStringLiteral("✅ PDF 폴더 이동 완료: ") + folderId.value_or(QStringLiteral("루트")),
                     QStringLiteral("PDF 폴더 이동 실패: "));
    co_await updating;
}

QCoro::Task<void> PdfVectorRepository::updateOwnPdf(QJsonObject values, QString pdfId, QString userId,
                                                    QString doneLine, QString failure) {
    std::exception_ptr cause;
    try {
        auto updating = client_.from(kPdfDocuments)
                            .update(values)
                            .eq(QStringLiteral("id"), pdfId)
                            .eq(QStringLiteral("user_id"), userId)
                            .select(QStringLiteral("id"))
                            .execute();
        // A row that is gone, or is somebody else's, was not changed: that is no success.
        if ((co_await updating).toArray().isEmpty())
            throw norv::MessageError(QStringLiteral("no PDF ") + pdfId + QStringLiteral(" of this user"));
    } catch (...) {
        cause = std::current_exception();
    }
    if (cause) failPdf(failure, cause);
    qInfo().noquote() << doneLine;
}

const norv::Provider<std::shared_ptr<PdfVectorRepository>> pdfVectorRepositoryProvider{
    [](norv::Ref&) {
        return std::make_shared<PdfVectorRepository>(norv::backend::BackendClient::instance());
    },
    {.name = "pdfVectorRepositoryProvider"}};

}  // namespace app
