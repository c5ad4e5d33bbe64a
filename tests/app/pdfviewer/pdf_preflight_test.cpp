/*
 * Feeds generated PDFs to checkPdfBytes and compares the message it refuses them with, if any.
 * refusal() turns the thrown error into an optional, so passing and refusing are checked in the
 * same way. The limits are tested on both sides of their boundary, with small limits set by the
 * test where the defaults would need large data.
 */
#include "app/features/pdfviewer/utils/pdf_preflight.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <functional>

#include "platform/state/errors.h"
#include "tests/app/pdfviewer/generated_pdfs.h"

namespace app::test {
namespace {

// The message checkPdfBytes throws, or none when it passes the bytes.
std::optional<QString> refusal(const QByteArray& bytes, const PdfLimits& limits = {}) {
    // Only MessageError counts as a refusal; another exception type escapes and fails the test.
    try {
        checkPdfBytes(bytes, limits);
        return std::nullopt;
    } catch (const norv::MessageError& error) {
        return error.message();
    }
}

// One page drawing from `streams` content streams, each `data` under `filter`.
QByteArray pdfWithStreams(int streams, const QByteArray& filter, const QByteArray& data) {
    QList<QByteArray> objects{
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", {}};
    QByteArray contents;
    // Objects 1 to 3 are the catalogue, the page tree and the page, so streams are numbered from
    // 4: two of them give "4 0 R 5 0 R ". The page is filled in last because it lists them all.
    for (int i = 0; i < streams; ++i) {
        contents += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append(pdfStream(filter, data));
    }
    objects[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents [" + contents + "] >>";
    return pdfOfObjects(objects);
}

TEST(PdfPreflightTest, OrdinaryFilesPass) {
    EXPECT_EQ(refusal(pagesPdf(3)), std::nullopt);
    EXPECT_EQ(refusal(hugePagePdf(2)), std::nullopt);
    EXPECT_EQ(refusal(claimedPagesPdf(6)), std::nullopt);
    EXPECT_EQ(refusal(compressionBombPdf(1 << 20)), std::nullopt);  // a megabyte of content is no bomb
}

TEST(PdfPreflightTest, EmptyFilesAndFilesWithoutAPdfHeaderAreRefused) {
    EXPECT_EQ(refusal({}), QStringLiteral("빈 파일입니다"));
    EXPECT_EQ(refusal(garbagePdf()), QStringLiteral("PDF 파일이 아닙니다"));
    EXPECT_EQ(refusal("<html>%PDF-1.7 is far too late</html>" + QByteArray(2000, ' ')), std::nullopt)
        << "a header within the first kilobyte is found";
    EXPECT_EQ(refusal(QByteArray(2000, ' ') + "%PDF-1.7"), QStringLiteral("PDF 파일이 아닙니다"));
}

TEST(PdfPreflightTest, AStreamInflatingPastItsLimitIsRefused) {
    PdfLimits limits;
    limits.maxStreamBytes = 1 << 20;
    const QString refused = QStringLiteral("압축을 푼 크기가 한도(1 MB)를 넘는 스트림이 있는 PDF입니다");
    // The limit is inclusive: exactly 1 MB passes and one byte more is refused.
    EXPECT_EQ(refusal(compressionBombPdf((1 << 20) + 1), limits), refused);
    EXPECT_EQ(refusal(compressionBombPdf(1 << 20), limits), std::nullopt);
    // The same data hex-encoded or in base 85 before its deflation inflates all the same.
    const QByteArray deflated = deflatedSpaces(2 << 20);
    EXPECT_EQ(
        refusal(pdfWithStreams(1, "/Filter [/ASCIIHexDecode /FlateDecode]", deflated.toHex() + ">"), limits),
        refused);
    QByteArray base85;
    // Up to three bytes at the end are left out when the length is no multiple of four. A zlib
    // stream closes with a four-byte checksum, so the loss stays within that and the deflated data
    // is whole.
    for (qsizetype i = 0; i + 4 <= deflated.size(); i += 4) {
        // Going through quint8 first keeps bytes from 0x80 up from being sign-extended over the
        // higher bytes of the group.
        quint32 group = quint32(quint8(deflated[i])) << 24 | quint32(quint8(deflated[i + 1])) << 16 |
                        quint32(quint8(deflated[i + 2])) << 8 | quint32(quint8(deflated[i + 3]));
        char digits[5];
        // Remainders come out lowest digit first, so the digits are filled from the back. A group
        // of 86 gives 1 and then 1 again, so the last two digits are '!' + 1 and the first three
        // are '!'.
        for (int d = 4; d >= 0; --d) {
            digits[d] = char('!' + group % 85);
            group /= 85;
        }
        base85.append(digits, 5);
    }
    // The filters are given by their short names here, which must be recognized like the long
    // ones.
    EXPECT_EQ(refusal(pdfWithStreams(1, "/Filter [/A85 /Fl]", base85 + "~>"), limits), refused);
}

TEST(PdfPreflightTest, StreamsInflatingPastTheTotalTogetherAreRefused) {
    PdfLimits limits;
    limits.maxStreamBytes = 1 << 20;
    limits.maxInflatedBytes = 4 << 20;
    // Each part sits exactly at the stream limit, so only the sum can refuse: four parts make
    // exactly 4 MB and pass, the fifth goes over.
    const QByteArray part = deflatedSpaces(1 << 20);
    EXPECT_EQ(refusal(pdfWithStreams(4, "/Filter /FlateDecode", part), limits), std::nullopt);
    EXPECT_EQ(refusal(pdfWithStreams(5, "/Filter /FlateDecode", part), limits),
              QStringLiteral("압축을 푼 크기가 한도(4 MB)를 넘는 PDF입니다"));
}

TEST(PdfPreflightTest, TheDefaultLimitsRefuseABombOfAFewHundredKilobytes) {
    const QByteArray bomb = compressionBombPdf(qint64(128) << 20);
    EXPECT_LT(bomb.size(), 256 << 10);
    EXPECT_EQ(refusal(bomb), QStringLiteral("압축을 푼 크기가 한도(64 MB)를 넘는 스트림이 있는 PDF입니다"));
}

}  // namespace
}  // namespace app::test
