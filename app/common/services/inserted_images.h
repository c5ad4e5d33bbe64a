#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace app {

// Local image files inserted into a note on this machine while the program runs (picked in the open panel
// or dropped by the user). Only these paths are ever read or uploaded for a note: a path written into a
// note's content by anybody else (a shared note, a merged fork, a stored row) names a file the user never
// chose to publish. GUI thread only.
void rememberInsertedImage(const QString& path);
bool isInsertedImage(const QString& path);

// The same register for one editor that lives apart from the notes (a dialog's): only what was picked or
// dropped into it counts, and nothing outlives it.
class InsertedImages {
public:
    void rememberInsertedImage(const QString& path);
    bool isInsertedImage(const QString& path) const;

private:
    QSet<QString> paths_;
};

// The extensions (lower case, without ".") of the picture files an editor takes from the file panel or a
// drop: jpeg, png, jpg, gif, webp, tif and heic.
const QStringList& acceptedImageExtensions();
// Whether the lower-cased file name ends in "." and one of acceptedImageExtensions().
bool isAcceptedImageName(const QString& name);

// Whether the bytes are a picture an editor can show: its size and first frame decode (within the image
// reader's allocation limit). A file that only begins like one is not. Decodes: call it off the GUI thread.
bool decodesAsPicture(const QByteArray& bytes);

// The image type the bytes begin with ("image/png", ...): JPEG, PNG, GIF, WebP, TIFF or HEIC/HEIF; none for
// anything else, whatever the file's name says.
std::optional<QString> sniffImageType(const QByteArray& bytes);

}  // namespace app
