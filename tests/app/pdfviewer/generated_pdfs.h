#pragma once

// Small PDFs written byte by byte for the viewer's tests and bench: ordinary ones and ones built to strain
// a reader (one huge page, a page tree claiming a great many pages, a compression bomb, garbage).

#include <zlib.h>

#include <QByteArray>
#include <QList>
#include <cstring>
#include <vector>

namespace app::test {

// A PDF of `objects`, numbered from 1 (the first is the catalogue), with a correct cross-reference table.
inline QByteArray pdfOfObjects(const QList<QByteArray>& objects) {
    QByteArray out = "%PDF-1.7\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets.append(out.size());
        out += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = out.size();
    out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

inline QByteArray pdfStream(const QByteArray& dictionaryEntries, const QByteArray& data) {
    return "<< " + dictionaryEntries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" +
           data + "\nendstream";
}

// `pages` pages of `width` x `height` points sharing one content stream: a frame and a line of text.
inline QByteArray pagesPdf(int pages, double width = 595, double height = 842) {
    QByteArray kids;
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>",
                              {},
                              "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              pdfStream({}, "0.2 w 20 20 100 100 re S BT /F1 24 Tf 40 60 Td (apple) Tj ET")};
    const QByteArray box = "[0 0 " + QByteArray::number(width) + ' ' + QByteArray::number(height) + ']';
    for (int i = 0; i < pages; ++i) {
        kids += QByteArray::number(objects.size() + 1) + " 0 R ";
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox " + box +
                       " /Resources << /Font << /F1 3 0 R >> >> /Contents 4 0 R >>");
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return pdfOfObjects(objects);
}

// One page of 14,400 x 14,400 points, the largest a page may be.
inline QByteArray hugePagePdf(int pages = 1) {
    return pagesPdf(pages, 14400, 14400);
}

// A page tree of `levels` levels of ten kids each, every kid of a level the same node: a few hundred bytes
// that claim 10^levels pages.
inline QByteArray claimedPagesPdf(int levels) {
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    long long count = 1;
    for (int level = 0; level < levels; ++level) count *= 10;
    for (int level = 0; level < levels; ++level) {
        const QByteArray kid = QByteArray::number(objects.size() + 2) + " 0 R ";
        objects.append(
            "<< /Type /Pages /Kids [" + kid.repeated(10) + "] /Count " + QByteArray::number(count) +
            (level > 0 ? " /Parent " + QByteArray::number(objects.size()) + " 0 R" : QByteArray()) + " >>");
        count /= 10;
    }
    objects.append("<< /Type /Page /Parent " + QByteArray::number(objects.size()) +
                   " 0 R /MediaBox [0 0 595 842] /Contents " + QByteArray::number(objects.size() + 2) +
                   " 0 R >>");
    objects.append(pdfStream({}, "20 20 100 100 re S"));
    return pdfOfObjects(objects);
}

// Deflated `size` bytes of the same content-stream byte (a space: the page draws nothing).
inline QByteArray deflatedSpaces(qint64 size) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    deflateInit(&zs, Z_BEST_COMPRESSION);
    std::vector<unsigned char> block(1 << 20, ' ');
    QByteArray out;
    std::vector<unsigned char> buffer(1 << 16);
    for (qint64 left = size; left >= 0;) {
        const qint64 take = std::min<qint64>(left, qint64(block.size()));
        zs.next_in = block.data();
        zs.avail_in = uInt(take);
        left -= take;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = buffer.data();
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size() - zs.avail_out));
        } while (zs.avail_out == 0);
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&zs);
    return out;
}

// One ordinary page whose content stream inflates to `size` bytes.
inline QByteArray compressionBombPdf(qint64 size) {
    return pdfOfObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
                         pdfStream("/Filter /FlateDecode", deflatedSpaces(size))});
}

// Bytes that are no PDF at all.
inline QByteArray garbagePdf() {
    QByteArray bytes;
    quint32 state = 12345;
    for (int i = 0; i < 4096; ++i) {
        state = state * 1103515245u + 12345u;
        bytes.append(char(state >> 24));
    }
    return bytes;
}

}  // namespace app::test
