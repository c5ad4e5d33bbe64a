/*
 * Lets channel tests compare QVariants strictly, run a coroutine to its end from an ordinary test
 * body, and look at exceptions by type. awaitOutcome turns a task into a value or a stored
 * exception; the value can then go to sameValue and the exception to exceptionAs. A separate
 * helper builds byte arrays from readable hex.
 */
#pragma once

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QVariant>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>

#include "platform/channels/value_text.h"
#include "tests/support/wait.h"

namespace norv::test {

// Compares values and their exact types, all the way down (QVariant's own == treats 1 and 1LL as equal).
inline ::testing::AssertionResult sameValue(const QVariant& expected, const QVariant& actual,
                                            const QString& path = QStringLiteral("$")) {
    // Puts the path of the differing element first, such as "$.sizes[1]" for the second entry of
    // the list under "sizes", and cuts each printed value to 200 characters.
    auto failure = [&](const QString& why) {
        return ::testing::AssertionFailure()
               << path.toStdString() << ": " << why.toStdString() << " (expected "
               << describeValue(expected).left(200).toStdString() << ", got "
               << describeValue(actual).left(200).toStdString() << ")";
    };
    if (expected.isValid() != actual.isValid()) return failure(QStringLiteral("nullness differs"));
    if (!expected.isValid()) return ::testing::AssertionSuccess();
    // An int 1 against a qint64 1 stops here. Everything below can rely on both sides having one
    // type.
    if (expected.metaType() != actual.metaType())
        return failure(QStringLiteral("type %1 instead of %2")
                           .arg(QString::fromLatin1(actual.metaType().name()),
                                QString::fromLatin1(expected.metaType().name())));
    if (expected.typeId() == QMetaType::QVariantList) {
        const QVariantList a = expected.toList(), b = actual.toList();
        if (a.size() != b.size()) return failure(QStringLiteral("list sizes differ"));
        for (qsizetype i = 0; i < a.size(); ++i)
            if (auto result = sameValue(a[i], b[i], path + QStringLiteral("[%1]").arg(i)); !result)
                return result;
        return ::testing::AssertionSuccess();
    }
    if (expected.typeId() == QMetaType::QVariantMap) {
        const QVariantMap a = expected.toMap(), b = actual.toMap();
        // QMap keeps its keys sorted, so insertion order plays no part. Once the key lists match,
        // each b.value() lookup below finds an entry.
        if (a.keys() != b.keys()) return failure(QStringLiteral("map keys differ"));
        for (auto it = a.begin(); it != a.end(); ++it)
            if (auto result = sameValue(*it, b.value(it.key()), path + QLatin1Char('.') + it.key()); !result)
                return result;
        return ::testing::AssertionSuccess();
    }
    // NaN is unequal to itself, so two NaNs would fail the plain comparison below.
    if (expected.typeId() == QMetaType::Double && std::isnan(expected.toDouble()) &&
        std::isnan(actual.toDouble()))
        return ::testing::AssertionSuccess();
    if (expected != actual) return failure(QStringLiteral("values differ"));
    return ::testing::AssertionSuccess();
}

// How an awaited call ended.
struct Outcome {
    // After awaitOutcome exactly one of the two members is set; a null QVariant still counts as a
    // value.
    std::optional<QVariant> value;
    std::exception_ptr error;
};

// Runs the event loop until `task` ends (or the time is up, giving nullopt), catching what it throws.
inline std::optional<Outcome> awaitOutcome(QCoro::Task<QVariant> task, int timeoutMs = kWaitTimeoutMs) {
    // Shared with the coroutine, which may finish after this function has given up and returned.
    auto outcome = std::make_shared<std::optional<Outcome>>();
    // The lambda takes parameters instead of captures: parameters are moved into the coroutine
    // frame, while captures would die with the temporary lambda at the end of this statement.
    [](QCoro::Task<QVariant> awaited, std::shared_ptr<std::optional<Outcome>> out) -> QCoro::Task<> {
        try {
            QVariant value = co_await std::move(awaited);
            *out = Outcome{std::move(value), nullptr};
        } catch (...) {
            *out = Outcome{std::nullopt, std::current_exception()};
        }
    }(std::move(task), outcome);
    if (!waitUntil([&] { return outcome->has_value(); }, timeoutMs)) return std::nullopt;
    return *outcome;
}

// The exception behind `error` when it is an E.
template <typename E>
std::optional<E> exceptionAs(std::exception_ptr error) {
    // Rethrowing a null exception_ptr is undefined behaviour.
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const E& exception) {
        // Also matches classes derived from E, but returns a copy of the E part alone. Other types
        // are swallowed below and give nullopt.
        return exception;
    } catch (...) {
    }
    return std::nullopt;
}

// Bytes from a hex string with optional spaces: "03 01 00".
inline QByteArray bytes(const char* hex) {
    // "03 01 00" becomes "030100" and then three bytes; the zero byte is kept because QByteArray
    // stores its length.
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

}  // namespace norv::test
