#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <memory>

#include "tests/support/fake_http_server.h"

namespace app::test {

// An embeddings endpoint on 127.0.0.1 whose vectors tell the texts apart by topic: a text that mentions
// "apple" points along the first axis, "banana" along the second, anything else along the third. A text
// that holds `failOn` is answered with status 500.
class FakeEmbeddings {
public:
    FakeEmbeddings() {
        server.route(
            "POST", QStringLiteral("/v1/embeddings"), [this](const norv::test::FakeHttpServer::Request& r) {
                const QString input =
                    QJsonDocument::fromJson(r.body).object().value(QStringLiteral("input")).toString();
                if (!failOn.isEmpty() && input.contains(failOn))
                    return norv::test::FakeHttpServer::Response::json(500, R"({"error":{"message":"boom"}})");
                const QJsonArray vector = vectorOf(input);
                const QJsonObject answer{
                    {"object", "list"},
                    {"data",
                     QJsonArray{QJsonObject{{"object", "embedding"}, {"index", 0}, {"embedding", vector}}}},
                    {"model", "text-embedding-3-small"}};
                return norv::test::FakeHttpServer::Response::json(200, QJsonDocument(answer).toJson());
            });
    }

    static QJsonArray vectorOf(const QString& text) {
        if (text.contains(QStringLiteral("apple"))) return {1.0, 0.0, 0.0};
        if (text.contains(QStringLiteral("banana"))) return {0.0, 1.0, 0.0};
        return {0.0, 0.0, 1.0};
    }

    // The base URL the OpenAI clients take from the environment file.
    QByteArray envLine() const {
        return "OPENAI_BASE_URL=" + server.url(QStringLiteral("/v1")).toEncoded() + "\n";
    }

    norv::test::FakeHttpServer server;
    QString failOn;
};

}  // namespace app::test
