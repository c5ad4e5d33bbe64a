/*
 * Turns a text into a vector by counting its words in hashed buckets, and serves that vector in
 * the shape of OpenAI's embeddings answer. Tests call the same static functions as the request
 * handler, so they can work out a ranking without sending anything. The handler tries its failures
 * in a fixed order: key, forced status, request body, marked input, then the raw body. The
 * switches are read at each request and stay in force until the test changes them.
 */
#include "tests/support/fake_embedding_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>

namespace norv::test {

namespace {

// FNV-1a: stable across runs, unlike qHash.
quint32 stableHash(const QByteArray& bytes) {
    quint32 hash = 2166136261u;
    for (char c : bytes) {
        // The cast matters where char is signed: a UTF-8 byte above 127 would otherwise be
        // sign-extended and flip the upper bits of the hash too.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

QByteArray openAIError(int status, const QString& message, const char* type, const QJsonValue& code) {
    const QJsonObject error{
        {"message", message}, {"type", type}, {"param", QJsonValue::Null}, {"code", code}};
    return QJsonDocument(QJsonObject{{"error", error}}).toJson(QJsonDocument::Compact);
}

FakeHttpServer::Response errorResponse(int status) {
    switch (status) {
        case 400:
            return FakeHttpServer::Response::json(
                400, openAIError(400, QStringLiteral("'$.input' is invalid."), "invalid_request_error",
                                 QJsonValue::Null));
        case 401:
            return FakeHttpServer::Response::json(
                401, openAIError(401, QStringLiteral("Incorrect API key provided: sk-***."),
                                 "invalid_request_error", QStringLiteral("invalid_api_key")));
        case 429:
            return FakeHttpServer::Response::json(
                429, openAIError(429, QStringLiteral("Rate limit reached for requests."), "requests",
                                 QStringLiteral("rate_limit_exceeded")));
        default:
            return FakeHttpServer::Response::json(
                status,
                openAIError(status, QStringLiteral("The server had an error while processing your request."),
                            "server_error", QJsonValue::Null));
    }
}

}  // namespace

FakeEmbeddingServer::FakeEmbeddingServer(QString key) : apiKey(std::move(key)) {
    http.route("POST", QStringLiteral("/v1/embeddings"),
               [this](const FakeHttpServer::Request& request) { return answer(request); });
}

QUrl FakeEmbeddingServer::baseUrl() const {
    return http.url(QStringLiteral("/v1"));
}

QList<double> FakeEmbeddingServer::vectorOf(const QString& text) {
    // Anything but a letter or digit separates words, so "Foo-bar" counts as "foo" and "bar".
    static const QRegularExpression words(QStringLiteral("[\\p{L}\\p{N}]+"));
    QList<double> vector(kDimensions, 0.0);
    auto it = words.globalMatch(text.toLower());
    bool any = false;
    while (it.hasNext()) {
        // Different words can share a bucket and then add up, so texts without a common word may
        // still have a similarity above 0.
        vector[int(stableHash(it.next().captured().toUtf8()) % kDimensions)] += 1.0;
        any = true;
    }
    // Without this the length would be 0 and the division below would give NaN. All texts without
    // words get this same vector, so their similarity to each other is 1.
    if (!any) vector[0] = 1.0;
    double length = 0;
    for (double v : vector) length += v * v;
    length = std::sqrt(length);
    // Two words in separate buckets, one seen twice and one once, have length sqrt(5) and end as
    // about 0.894 and 0.447.
    for (double& v : vector) v /= length;
    return vector;
}

double FakeEmbeddingServer::similarity(const QString& a, const QString& b) {
    const QList<double> x = vectorOf(a);
    const QList<double> y = vectorOf(b);
    double dot = 0;
    // The dot product is already the cosine, as both vectors have length 1. No entry is negative,
    // so the result lies between 0 and 1, apart from rounding.
    for (int i = 0; i < kDimensions; ++i) dot += x[i] * y[i];
    return dot;
}

QStringList FakeEmbeddingServer::inputs() const {
    QStringList out;
    // Refused requests count too, and a body without a text "input" adds an empty string, so
    // positions match those in http.requests().
    for (const FakeHttpServer::Request& request : http.requests())
        out.append(QJsonDocument::fromJson(request.body).object().value(QStringLiteral("input")).toString());
    return out;
}

FakeHttpServer::Response FakeEmbeddingServer::answer(const FakeHttpServer::Request& request) const {
    if (request.header("authorization") != "Bearer " + apiKey.toUtf8()) return errorResponse(401);
    if (status != 200) return errorResponse(status);
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QJsonValue input = body.value(QStringLiteral("input"));
    // One non-empty string is the accepted form; an array of texts gets the 400.
    if (!input.isString() || input.toString().isEmpty() ||
        body.value(QStringLiteral("model")).toString().isEmpty())
        return errorResponse(400);
    const QString text = input.toString();
    if (!failWhenInputContains.isEmpty() && text.contains(failWhenInputContains)) return errorResponse(500);
    // Reached only by a request that passed the checks above, so a wrong key still gets its 401
    // with a raw body set.
    if (rawBody) return FakeHttpServer::Response::json(200, *rawBody);
    QJsonArray values;
    for (double v : vectorOf(text)) values.append(v);
    const QJsonObject answer{
        {"object", "list"},
        {"data", QJsonArray{QJsonObject{{"object", "embedding"}, {"index", 0}, {"embedding", values}}}},
        {"model", body.value(QStringLiteral("model"))},
        {"usage", QJsonObject{{"prompt_tokens", 1}, {"total_tokens", 1}}}};
    return FakeHttpServer::Response::json(200, QJsonDocument(answer).toJson(QJsonDocument::Compact));
}

}  // namespace norv::test
