#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace norv::backend::embedded {

// The content type of a stored object, as an uploader gives it and as the public-object server writes it
// into a response head: `type/subtype`, then any parameters `; name=value` (a token or a quoted string),
// in printable ASCII with spaces and tabs around the separators only. Anything else (line breaks, other
// control characters, a missing subtype) is no content type: it must never reach a head.
struct ContentType {
    static constexpr int kMaxLength = 255;

    QString essence;  // "type/subtype", lower-cased
    QString text;     // the whole value as given, without surrounding blanks

    static std::optional<ContentType> parse(QStringView value);
};

// Whether `value` may stand as a header's value as it is: printable ASCII and inner spaces, at most
// `maxLength` characters.
bool isPlainHeaderValue(QStringView value, int maxLength = 255);

}  // namespace norv::backend::embedded
