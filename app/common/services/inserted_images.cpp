/*
 * Keeps track of the image files a user has inserted and tests whether names and bytes count as
 * pictures. Paths sit in hash sets, one shared by the whole process and one in each InsertedImages
 * object, and are compared as exact strings. The picture tests use neither set: the name test
 * looks at the extension, the sniff at the leading bytes, and decodesAsPicture runs the image
 * reader.
 */
#include "app/common/services/inserted_images.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <algorithm>

namespace app {

namespace {

QSet<QString>& insertedNoteImages() {
    static QSet<QString> paths;
    return paths;
}

}  // namespace

void rememberInsertedImage(const QString& path) {
    if (!path.isEmpty()) insertedNoteImages().insert(path);
}

bool isInsertedImage(const QString& path) {
    return insertedNoteImages().contains(path);
}

void InsertedImages::rememberInsertedImage(const QString& path) {
    if (!path.isEmpty()) paths_.insert(path);
}

bool InsertedImages::isInsertedImage(const QString& path) const {
    return paths_.contains(path);
}

bool decodesAsPicture(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Asking for the size first turns down unrecognised data, and formats whose reader reports no
    // size, before any pixels are decoded.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) return false;
    return !reader.read().isNull();
}

const QStringList& acceptedImageExtensions() {
    static const QStringList extensions{QStringLiteral("jpeg"), QStringLiteral("png"),  QStringLiteral("jpg"),
                                        QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("tif"),
                                        QStringLiteral("heic")};
    return extensions;
}

bool isAcceptedImageName(const QString& name) {
    const QString lower = name.toLower();
    // The dot is part of the match, so "Photo.PNG" passes and "mypng" does not.
    return std::any_of(
        acceptedImageExtensions().begin(), acceptedImageExtensions().end(),
        [&](const QString& extension) { return lower.endsWith(QLatin1Char('.') + extension); });
}

std::optional<QString> sniffImageType(const QByteArray& bytes) {
    const auto startsWith = [&](const char* magic, qsizetype at = 0) {
        // This constructor stops at the first NUL, which is why the TIFF marks below, which
        // contain one, are given an explicit length of 4.
        const QByteArray expected(magic);
        return bytes.size() >= at + expected.size() && bytes.mid(at, expected.size()) == expected;
    };
    if (startsWith("\xFF\xD8\xFF")) return QStringLiteral("image/jpeg");
    if (startsWith("\x89PNG\r\n\x1A\n")) return QStringLiteral("image/png");
    if (startsWith("GIF87a") || startsWith("GIF89a")) return QStringLiteral("image/gif");
    // RIFF is a container that other formats share; bytes 4 to 7 hold a length, so the format name
    // is looked for at offset 8.
    if (startsWith("RIFF") && startsWith("WEBP", 8)) return QStringLiteral("image/webp");
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return QStringLiteral("image/tiff");
    if (startsWith("ftyp", 4)) {
        // The brand follows "ftyp" at bytes 8 to 11. Shorter input gives a shorter brand, which
        // matches none of these.
        const QByteArray brand = bytes.mid(8, 4);
        if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
            brand == "hevx")
            return QStringLiteral("image/heic");
        if (brand == "mif1" || brand == "msf1") return QStringLiteral("image/heif");
    }
    return std::nullopt;
}

}  // namespace app
