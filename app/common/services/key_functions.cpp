/*
 * Asks a backend function for named text values and turns a failure into one console line and an
 * empty result. fetchKeyFields makes the call, checks the answer and collects the values; whatever
 * is thrown on the way is kept as an exception pointer and put into words by describeKeyFailure.
 * fetchApiKey asks it for a single field and unwraps the list.
 */
#include "app/common/services/key_functions.h"

#include <QJsonObject>
#include <QJsonValue>
#include <exception>

#include "app/common/console.h"
#include "platform/backend/backend_client.h"
#include "platform/backend/functions_error.h"
#include "platform/state/errors.h"

namespace app {

namespace {

class KeyFetchError : public std::runtime_error {
public:
    explicit KeyFetchError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// A failure as text for the console. A function's error answer is described by its status only: its body
// is the function's and is not echoed.
QString describeKeyFailure(const std::exception_ptr& failure, const QString& function) {
    // Rethrowing sorts the failure by its type. Handlers are tried from top to bottom, so
    // KeyFetchError must stay above std::exception, its base, or its own message would be lost.
    try {
        std::rethrow_exception(failure);
    } catch (const norv::backend::FunctionsHttpError& error) {
        return QStringLiteral("%1 answered status %2").arg(function).arg(error.response.status);
    } catch (const norv::backend::FunctionsError& error) {
        return QStringLiteral("%1 could not be called (%2)").arg(function, error.message);
    } catch (const KeyFetchError& error) {
        return norv::describeError(error);
    } catch (const std::exception&) {
        return QStringLiteral("%1 could not be called").arg(function);
    } catch (...) {
        return QStringLiteral("%1 could not be called").arg(function);
    }
}

}  // namespace

QCoro::Task<std::optional<QStringList>> fetchKeyFields(QString function, QStringList fields,
                                                       QString failurePrefix) {
    std::exception_ptr failure;
    try {
        auto calling = norv::backend::BackendClient::instance().functions().invoke(function);
        const norv::backend::FunctionResponse response = co_await calling;
        if (!response.data.isObject())
            throw KeyFetchError(QStringLiteral("%1 answered no JSON object").arg(function));
        const QJsonObject body = response.data.toObject();
        QStringList values;
        // All or nothing: one bad field discards the values already read. The values come out in
        // the order of `fields`. An empty string is still text and passes.
        for (const QString& field : fields) {
            const QJsonValue value = body.value(field);
            if (!value.isString())
                throw KeyFetchError(QStringLiteral("%1 answered no text \"%2\"").arg(function, field));
            values.append(value.toString());
        }
        co_return values;
    } catch (...) {
        failure = std::current_exception();
    }
    printLine(failurePrefix + describeKeyFailure(failure, function));
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> fetchApiKey(QString function, QString failurePrefix) {
    auto fetching = fetchKeyFields(function, {QStringLiteral("apiKey")}, failurePrefix);
    const std::optional<QStringList> values = co_await fetching;
    if (!values) co_return std::nullopt;
    // One field was asked for, so a list that is present holds exactly one value, possibly an
    // empty one.
    co_return values->first();
}

}  // namespace app
