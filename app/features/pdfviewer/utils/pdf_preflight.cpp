/*
 * Checks a PDF's bytes without a PDF parser: it finds the header, then scans for `stream` keywords
 * and inflates what follows each one just to count the output. A look back at the text before the
 * keyword tells whether hex or base-85 decoding comes first. Each stream's size is held against
 * its own limit and added to a running total with a second limit; data that zlib rejects at once
 * counts as 0.
 */
#include "app/features/pdfviewer/utils/pdf_preflight.h"

#include <zlib.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/state/errors.h"

namespace app {

namespace {

constexpr qsizetype kHeaderWindow = 1024;
// How far before a stream's keyword its dictionary is looked for.
constexpr qsizetype kDictionaryWindow = 1024;

bool isPdfSpace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The bytes of ASCIIHexDecode data, up to its ">" end mark.
QByteArray fromAsciiHex(QByteArrayView data) {
    QByteArray out;
    int high = -1;
    for (const char c : data) {
        if (c == '>') break;
        const int value = hexValue(c);
        if (value < 0) continue;
        if (high < 0) {
            high = value;
        } else {
            out.append(char(high * 16 + value));
            high = -1;
        }
    }
    // An odd last digit counts as if followed by 0: "4A6>" gives the bytes 4A and 60.
    if (high >= 0) out.append(char(high * 16));
    return out;
}

// The bytes of ASCII85Decode data, up to its "~>" end mark.
QByteArray fromAscii85(QByteArrayView data) {
    QByteArray out;
    quint32 group = 0;
    int count = 0;
    for (const char c : data) {
        if (c == '~') break;
        if (c == 'z' && count == 0) {
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') continue;
        group = group * 85 + quint32(c - '!');
        if (++count == 5) {
            for (int shift = 24; shift >= 0; shift -= 8) out.append(char(group >> shift));
            group = 0;
            count = 0;
        }
    }
    if (count > 1) {
        // A short group of n characters holds n - 1 bytes and is filled up with the highest digit,
        // 84. For example, "5l" gives the digits 20 and 75, the padded group is 1090685999, and
        // its top byte is 65, the letter A.
        for (int i = count; i < 5; ++i) group = group * 85 + 84;
        for (int i = 0; i < count - 1; ++i) out.append(char(group >> (24 - 8 * i)));
    }
    return out;
}

// How many bytes `data` inflates to as a zlib stream, counting no further than `cap`; 0 when it is none.
qint64 inflatedSize(QByteArrayView data, qint64 cap) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    if (inflateInit(&zs) != Z_OK) return 0;
    std::array<unsigned char, 1 << 16> scratch{};
    qint64 total = 0;
    qsizetype offset = 0;
    // The loop ends after the chunk that passes `cap`, so the result can exceed it by up to 65536
    // bytes. The caller relies on that excess to see that a limit was broken.
    while (total <= cap) {
        if (zs.avail_in == 0) {
            if (offset >= data.size()) break;
            const qsizetype take = std::min<qsizetype>(data.size() - offset, qsizetype(1) << 30);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data() + offset));
            zs.avail_in = uInt(take);
            offset += take;
        }
        zs.next_out = scratch.data();
        zs.avail_out = uInt(scratch.size());
        const int result = inflate(&zs, Z_NO_FLUSH);
        const qint64 produced = qint64(scratch.size() - zs.avail_out);
        total += produced;
        // Ends at the end of the stream, on damaged data or when the input runs out; what was
        // counted up to then stands.
        if (result != Z_OK || (produced == 0 && zs.avail_in == 0 && offset >= data.size())) break;
    }
    inflateEnd(&zs);
    return total;
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes >> 20);
}

}  // namespace

void checkPdfBytes(QByteArrayView bytes, const PdfLimits& limits) {
    if (bytes.isEmpty()) throw norv::MessageError(QStringLiteral("빈 파일입니다"));
    if (bytes.first(std::min(bytes.size(), kHeaderWindow)).indexOf(QByteArrayView("%PDF-")) < 0)
        throw norv::MessageError(QStringLiteral("PDF 파일이 아닙니다"));
    qint64 total = 0;
    qsizetype at = 0;
    while ((at = bytes.indexOf(QByteArrayView("stream"), at)) >= 0) {
        const qsizetype keyword = at;
        at += 6;
        if (keyword >= 3 && bytes.sliced(keyword - 3, 3) == QByteArrayView("end")) continue;
        // The keyword ends its line; the data starts on the next.
        qsizetype start = at;
        while (start < bytes.size() && (bytes[start] == ' ' || bytes[start] == '\t')) ++start;
        if (start < bytes.size() && bytes[start] == '\r') ++start;
        if (start < bytes.size() && bytes[start] == '\n') ++start;
        // Without white space after it, the match is part of a longer word such as `streams`.
        if (start == at || (start < bytes.size() && !isPdfSpace(bytes[start - 1]))) continue;
        qsizetype end = bytes.indexOf(QByteArrayView("endstream"), start);
        if (end < 0) end = bytes.size();
        const qsizetype from = std::max<qsizetype>(0, keyword - kDictionaryWindow);
        QByteArrayView dictionary = bytes.sliced(from, keyword - from);
        // Cut at the nearest `obj`, so that a filter named by an earlier object in the window is
        // not taken for this stream's.
        const qsizetype object = dictionary.lastIndexOf(QByteArrayView("obj"));
        if (object >= 0) dictionary = dictionary.sliced(object);
        QByteArray data = bytes.sliced(start, end - start).toByteArray();
        if (dictionary.indexOf(QByteArrayView("/ASCIIHexDecode")) >= 0 ||
            dictionary.indexOf(QByteArrayView("/AHx")) >= 0)
            data = fromAsciiHex(data);
        else if (dictionary.indexOf(QByteArrayView("/ASCII85Decode")) >= 0 ||
                 dictionary.indexOf(QByteArrayView("/A85")) >= 0)
            data = fromAscii85(data);
        // With the default limits and 1000 MB already counted, the cap is min(64, 24) = 24 MB; a
        // stream that passes it brings the total over 1024 MB and fails the second test.
        const qint64 size =
            inflatedSize(data, std::min(limits.maxStreamBytes, limits.maxInflatedBytes - total));
        if (size > limits.maxStreamBytes)
            throw norv::MessageError(
                QStringLiteral("압축을 푼 크기가 한도(%1 MB)를 넘는 스트림이 있는 PDF입니다")
                    .arg(megabytes(limits.maxStreamBytes)));
        total += size;
        if (total > limits.maxInflatedBytes)
            throw norv::MessageError(QStringLiteral("압축을 푼 크기가 한도(%1 MB)를 넘는 PDF입니다")
                                         .arg(megabytes(limits.maxInflatedBytes)));
        // Resumes at `endstream`, which the test for "end" above skips, so the data itself is not
        // searched for keywords.
        at = end;
    }
}

}  // namespace app
