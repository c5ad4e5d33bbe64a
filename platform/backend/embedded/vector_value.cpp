/*
 * Converts vectors between their written forms and the float32 bytes that are stored. A JSON list
 * or bracketed text is first read into doubles, with each component checked as it arrives, and
 * only then narrowed to floats. The way back prints floats as bracketed text. Refused input throws
 * a BackendError with status 400.
 */
#include "platform/backend/embedded/vector_value.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "platform/backend/backend_error.h"

namespace norv::backend::embedded::vector_value {

// Floats are copied in the machine's own byte order with no swapping, so a big-endian build has to
// stop here.
static_assert(std::endian::native == std::endian::little, "stored vectors are little-endian float32");

namespace {

// For input that does not have the form of a vector; dataError is for well-formed input whose
// values or size are not allowed.
[[noreturn]] void invalid(const QString& text) {
    throw BackendError(QStringLiteral("invalid input syntax for type vector: \"%1\"").arg(text),
                       QStringLiteral("22P02"), {}, {}, 400);
}

[[noreturn]] void dataError(const QString& message, const QString& code = QStringLiteral("22000")) {
    throw BackendError(message, code, {}, {}, 400);
}

// The count includes the component just read, so an overlong list is refused at component 16001
// and not after reading it all. The float limit matters because 1e39 is finite as a double but
// does not fit a float.
void check(double component, qsizetype count) {
    if (std::isnan(component)) dataError(QStringLiteral("NaN not allowed in vector"));
    if (std::isinf(component) || std::fabs(component) > std::numeric_limits<float>::max())
        dataError(QStringLiteral("infinite value not allowed in vector"));
    if (count > kMaxDimensions)
        dataError(QStringLiteral("vector cannot have more than %1 dimensions").arg(kMaxDimensions),
                  QStringLiteral("54000"));
}

// An empty list is valid in form, so it gets past the parser and is refused here.
void checkCount(qsizetype count) {
    if (count < 1) dataError(QStringLiteral("vector must have at least 1 dimension"));
}

std::vector<double> parseText(const QString& text) {
    const std::string utf8 = text.toStdString();
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    auto skipSpace = [&] {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    };
    skipSpace();
    if (p == end || *p != '[') invalid(text);
    ++p;
    std::vector<double> out;
    skipSpace();
    if (p < end && *p == ']') {
        ++p;
    } else {
        for (;;) {
            skipSpace();
            double value = 0;
            // from_chars does not accept a leading plus sign, so it is skipped by hand.
            if (p < end && *p == '+') ++p;
            const auto [next, error] = std::from_chars(p, end, value);
            if (error == std::errc::result_out_of_range)
                dataError(QStringLiteral("infinite value not allowed in vector"));
            if (error != std::errc() || next == p) invalid(text);
            p = next;
            out.push_back(value);
            // from_chars also reads "nan" and "inf" as numbers; this check is what refuses them.
            check(value, qsizetype(out.size()));
            skipSpace();
            // After a comma a number must follow, so "[1,]" fails on the next pass.
            if (p < end && *p == ',') {
                ++p;
                continue;
            }
            if (p < end && *p == ']') {
                ++p;
                break;
            }
            invalid(text);
        }
    }
    skipSpace();
    if (p != end) invalid(text);
    checkCount(qsizetype(out.size()));
    return out;
}

QByteArray blob(const std::vector<double>& components) {
    // The bytes can start uninitialized because the loop writes each one: three components make 12
    // bytes.
    QByteArray out(qsizetype(components.size() * sizeof(float)), Qt::Uninitialized);
    float* data = reinterpret_cast<float*>(out.data());
    for (size_t i = 0; i < components.size(); ++i) data[i] = float(components[i]);
    return out;
}

}  // namespace

std::vector<double> components(const QJsonValue& value) {
    if (value.isString()) return parseText(value.toString());
    if (!value.isArray()) {
        // QJsonDocument needs a list or object at the top, so the value is wrapped and the
        // brackets cut off again: true prints as [true] and is reported as true.
        const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        invalid(QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2)));
    }
    const QJsonArray items = value.toArray();
    std::vector<double> out;
    out.reserve(size_t(items.size()));
    for (const QJsonValue& item : items) {
        // Numbers written as strings are refused inside a list, so ["1"] is an error.
        if (!item.isDouble()) invalid(QString::fromUtf8(QJsonDocument(items).toJson(QJsonDocument::Compact)));
        out.push_back(item.toDouble());
        check(out.back(), qsizetype(out.size()));
    }
    checkCount(qsizetype(out.size()));
    return out;
}

QByteArray fromJson(const QJsonValue& value) {
    return blob(components(value));
}

QByteArray fromText(const QString& text) {
    return blob(parseText(text));
}

QByteArray textUtf8(const float* data, qsizetype dimensions) {
    QByteArray out;
    out.reserve(dimensions * 12 + 2);
    out.append('[');
    // The shortest text of a float takes about 15 characters at most, so the buffer suffices.
    char buffer[32];
    for (qsizetype i = 0; i < dimensions; ++i) {
        if (i > 0) out.append(',');
        const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, data[i]);
        out.append(buffer, end - buffer);
    }
    out.append(']');
    return out;
}

QString text(const float* data, qsizetype dimensions) {
    return QString::fromUtf8(textUtf8(data, dimensions));
}

}  // namespace norv::backend::embedded::vector_value
