/*
 * Each POST to /chat parks its open response stream in a list, and the writing, ending and state
 * methods act on the newest entry. A test therefore lets waitForChat succeed before it writes,
 * finishes or aborts. The two failing methods put an ordinary route on the same path, whose
 * answers add no stream.
 */
#include "tests/support/fake_chat_backend.h"

#include <QJsonDocument>

namespace norv::test {

FakeChatBackend::FakeChatBackend() {
    server_.setFallback(
        [](const FakeHttpServer::Request&) { return FakeHttpServer::Response::text(404, {}); });
    server_.routeStream(
        "POST", QStringLiteral("/chat"),
        [this](const FakeHttpServer::Request&, std::shared_ptr<FakeHttpServer::ResponseStream> s) {
            streams_.append(std::move(s));
        });
}

QString FakeChatBackend::baseUrl() const {
    // Trailing slashes go, so that a client appending "/chat" does not ask for "//chat".
    QString url = server_.url(QString()).toString();
    while (url.endsWith(u'/')) url.chop(1);
    return url;
}

void FakeChatBackend::failWith(int status, QByteArray body) {
    server_.route("POST", QStringLiteral("/chat"), FakeHttpServer::Response::text(status, std::move(body)));
}

void FakeChatBackend::failEchoing(int status) {
    server_.route("POST", QStringLiteral("/chat"), [status](const FakeHttpServer::Request& request) {
        return FakeHttpServer::Response::json(status, request.body);
    });
}

bool FakeChatBackend::waitForChat(int count) {
    // The count runs from construction, not from the last wait: a test's second streamed request
    // needs waitForChat(2).
    return waitUntil([&] { return streams_.size() >= count; });
}

void FakeChatBackend::write(const QByteArray& bytes) {
    streams_.last()->write(bytes);
}

void FakeChatBackend::sendEvent(const QJsonObject& event) {
    write("data: " + QJsonDocument(event).toJson(QJsonDocument::Compact) + "\n\n");
}

void FakeChatBackend::finish() {
    streams_.last()->finish();
}

bool FakeChatBackend::streamIsOpen() const {
    return !streams_.isEmpty() && streams_.last()->isOpen();
}

bool FakeChatBackend::clientConnected() const {
    return !streams_.isEmpty() && streams_.last()->clientConnected();
}

void FakeChatBackend::abort() {
    streams_.last()->abort();
}

}  // namespace norv::test
