/*
 * Plays Google's sign-in and primary calendar from state held in memory. authorize() stands for
 * the user's consent and hands out a code, token() exchanges it, and the calendar requests then
 * need the current access token. Revoking ends the grant for refreshes and calendar calls alike
 * until a new code is exchanged. Calendar requests pass through two layers: the inner one checks,
 * counts and carries out the request on `events`, and the outer one can then lose, replace or hold
 * the answer.
 */
#include "tests/support/fake_google_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

#include "platform/async/clock.h"

namespace norv::test {
namespace {

// The time Google stamps on an event it writes, on the process's clock (a test's fake one too).
QString updatedNow() {
    return norv::clock().now().toUTC().toString(Qt::ISODateWithMs);
}

// What follows this prefix decides the request: nothing means the whole collection, "/evt1" means
// one event.
constexpr auto kEventsPath = QLatin1StringView("/calendar/v3/calendars/primary/events");

FakeHttpServer::Response jsonAnswer(int status, const QJsonObject& body) {
    return FakeHttpServer::Response::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

FakeHttpServer::Response googleError(int status, const QString& reason) {
    QJsonObject error;
    error.insert(QStringLiteral("code"), status);
    error.insert(QStringLiteral("message"), reason);
    QJsonObject body;
    body.insert(QStringLiteral("error"), error);
    return jsonAnswer(status, body);
}

// The moment an event's start or end names: its dateTime, or its all-day date at midnight UTC.
QDateTime eventMoment(const QJsonObject& event, const char* key) {
    // An event without this key gives an invalid QDateTime, as the empty date text does not parse.
    // The list filter relies on that.
    const QJsonObject at = event.value(QLatin1String(key)).toObject();
    if (at.contains(QStringLiteral("dateTime")))
        return QDateTime::fromString(at.value(QStringLiteral("dateTime")).toString(), Qt::ISODateWithMs);
    return QDateTime(QDate::fromString(at.value(QStringLiteral("date")).toString(), Qt::ISODate), QTime(0, 0),
                     Qt::UTC);
}

}  // namespace

void FakeGoogleServer::expireAccessToken() {
    // The client's old token now gets 401 from the calendar. The grant is untouched, so a refresh
    // succeeds and returns this new token.
    accessToken = QStringLiteral("ya29.access-%1").arg(++tokens_);
}

FakeGoogleServer::FakeGoogleServer() {
    http.route("POST", QStringLiteral("/token"),
               [this](const FakeHttpServer::Request& r) { return token(r); });
    http.route("POST", QStringLiteral("/revoke"),
               [this](const FakeHttpServer::Request& r) { return revoke(r); });
    // Takes every request the two routes above don't, and answers 404 outside the events path.
    http.setFallback([this](const FakeHttpServer::Request& r) { return calendar(r); });
}

QString FakeGoogleServer::authorize(const QUrl& authorizationRequest) {
    const QUrlQuery query(authorizationRequest);
    // Kept for token(), which compares them with what the exchange sends. One code is outstanding
    // at a time: a second call replaces the first code, challenge and redirect address.
    challenge_ = query.queryItemValue(QStringLiteral("code_challenge"), QUrl::FullyDecoded);
    redirectUri_ = query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded);
    issuedCode_ = QStringLiteral("4/code-%1").arg(++codes_);
    return issuedCode_;
}

FakeHttpServer::Response FakeGoogleServer::token(const FakeHttpServer::Request& request) {
    const QUrlQuery form(QString::fromUtf8(request.body));
    tokenRequests.append(form);
    // The request is recorded before this, so forced failures show up in tokenRequests. The forced
    // answer repeats until the status is set back to 0.
    if (forcedTokenStatus) return FakeHttpServer::Response::json(forcedTokenStatus, forcedTokenBody);
    auto field = [&](const char* name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    auto refuse = [](const char* error) {
        QJsonObject body;
        body.insert(QStringLiteral("error"), QString::fromLatin1(error));
        return jsonAnswer(400, body);
    };
    // The comparison is exact: a content type with a charset added is refused too.
    if (request.header("content-type") != "application/x-www-form-urlencoded")
        return refuse("invalid_request");
    if (field("client_id") != clientId || field("client_secret") != clientSecret) {
        QJsonObject body;
        body.insert(QStringLiteral("error"), QStringLiteral("invalid_client"));
        return jsonAnswer(401, body);
    }
    QJsonObject tokens;
    // Both grant types hand out the current access token; a refresh does not make a new one. Only
    // the code exchange adds the refresh token.
    tokens.insert(QStringLiteral("access_token"), accessToken);
    tokens.insert(QStringLiteral("expires_in"), expiresIn);
    tokens.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    if (field("grant_type") == QLatin1StringView("authorization_code")) {
        // The PKCE check (S256): the SHA-256 of the verifier, in URL-safe base64 without padding,
        // must equal the challenge from the authorization request. The 32 hash bytes give 43
        // characters; with the "=" kept, the texts would never match.
        const QString verifierChallenge = QString::fromLatin1(
            QCryptographicHash::hash(field("code_verifier").toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
        // The test for an empty code is needed once a code has been used: a request with no code
        // would otherwise equal the cleared one. A refused exchange leaves the code valid for
        // another try.
        if (issuedCode_.isEmpty() || field("code") != issuedCode_ || verifierChallenge != challenge_)
            return refuse("invalid_grant");
        if (field("redirect_uri") != redirectUri_) return refuse("redirect_uri_mismatch");
        issuedCode_.clear();  // a code is good for one exchange
        grantEnded_ = false;  // a new consent, a new grant
        tokens.insert(QStringLiteral("refresh_token"), refreshToken);
        return jsonAnswer(200, tokens);
    }
    if (field("grant_type") == QLatin1StringView("refresh_token")) {
        // After a revoke the right refresh token is refused as well, as Google does when the user
        // has withdrawn consent.
        if (field("refresh_token") != refreshToken || grantEnded_) return refuse("invalid_grant");
        return jsonAnswer(200, tokens);
    }
    return refuse("unsupported_grant_type");
}

FakeHttpServer::Response FakeGoogleServer::revoke(const FakeHttpServer::Request& request) {
    const QString token = QUrlQuery(QString::fromUtf8(request.body))
                              .queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    // Recorded before any refusal, so a test sees each attempt, including failed ones.
    revokedTokens.append(token);
    if (forcedRevokeStatus) return jsonAnswer(forcedRevokeStatus, QJsonObject());
    // Either token of the pair ends the whole grant. A second revoke gets 400, and so does an
    // access token that expireAccessToken() has replaced.
    if (grantEnded_ || (token != accessToken && token != refreshToken)) {
        QJsonObject body;
        body.insert(QStringLiteral("error"), QStringLiteral("invalid_token"));
        return jsonAnswer(400, body);
    }
    grantEnded_ = true;
    return jsonAnswer(200, QJsonObject());
}

FakeHttpServer::Response FakeGoogleServer::calendar(const FakeHttpServer::Request& request) {
    std::optional<Kind> kind;
    FakeHttpServer::Response response = answerCalendar(request, kind);
    // By now the change is already made in `events`, so the client sees a broken connection for an
    // insert, update or delete that took effect. Each entry is used up by one answer. `kind` is
    // set only for requests that got past the credentials and the injected failures, so refused
    // ones use up nothing.
    if (kind && lostAnswers_.removeOne(*kind)) return FakeHttpServer::Response::dropConnection();
    if (kind && lateFailures_.contains(*kind))
        return googleError(lateFailures_.take(*kind), QStringLiteral("Injected failure after the change"));
    // Error answers from the inner layer are held too; a dropped connection or a late failure has
    // already returned above.
    response.hold = holdAnswers;
    return response;
}

FakeHttpServer::Response FakeGoogleServer::answerCalendar(const FakeHttpServer::Request& request,
                                                          std::optional<Kind>& answered) {
    if (!request.path.startsWith(kEventsPath)) return FakeHttpServer::Response::text(404, "Not Found");
    const QString rest = request.path.mid(kEventsPath.size());
    // The kind is settled before the method is checked: on the collection anything but GET counts
    // as Insert, and on an event an unlisted method counts as Delete, even when the answer is then
    // 405.
    const Kind kind = rest.isEmpty()            ? (request.method == "GET" ? Kind::List : Kind::Insert)
                      : request.method == "GET" ? Kind::Get
                      : request.method == "PUT" || request.method == "PATCH" ? Kind::Update
                                                                             : Kind::Delete;
    // Counted before the credentials are checked, so a request answered 401 and its repeat after a
    // refresh make two.
    ++requestCounts[kind];
    if (request.header("authorization") != "Bearer " + accessToken.toUtf8() || grantEnded_)
        return googleError(401, QStringLiteral("Invalid Credentials"));
    // take() removes the entry, so an injected failure hits one request of its kind and the next
    // goes through. busyStatus below hits every kind until it is reset. Neither touches `events`.
    if (failures_.contains(kind))
        return googleError(failures_.take(kind), QStringLiteral("Injected failure"));
    if (busyStatus) return googleError(busyStatus, QStringLiteral("Busy"));
    answered = kind;
    // Runs before `events` is read or changed, so a change the callback makes there is seen by
    // this very request.
    if (onRequest) onRequest(kind);
    if (rest.isEmpty()) {
        if (request.method == "GET") {
            lastListQuery = request.query;
            auto parameter = [&](const char* name) {
                return request.query.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
            };
            // A missing bound parses to an invalid time, which leaves that side of the window
            // open.
            const QDateTime timeMin = QDateTime::fromString(parameter("timeMin"), Qt::ISODateWithMs);
            const QDateTime timeMax = QDateTime::fromString(parameter("timeMax"), Qt::ISODateWithMs);
            QList<QJsonObject> matching;
            for (const QJsonObject& event : events) {
                // An event without times (as some tests store them) is in every window.
                const QDateTime start = eventMoment(event, "start"), end = eventMoment(event, "end");
                // An event touching the window only at its edge is out: one from 9:00 to 10:00 is
                // skipped for a timeMin of 10:00 and for a timeMax of 9:00.
                if (timeMin.isValid() && end.isValid() && !(end > timeMin)) continue;
                if (timeMax.isValid() && start.isValid() && !(start < timeMax)) continue;
                matching.append(event);
            }
            // Events with the same start keep the order they have in `events`, so pages cut from
            // separate requests fit together.
            if (parameter("orderBy") == QLatin1StringView("startTime"))
                std::stable_sort(matching.begin(), matching.end(),
                                 [](const QJsonObject& a, const QJsonObject& b) {
                                     return eventMoment(a, "start") < eventMoment(b, "start");
                                 });
            const int pageSize = std::min(
                pageLimit, parameter("maxResults").isEmpty() ? 250 : parameter("maxResults").toInt());
            // The page token is the offset into the matches, and a missing one reads as 0. Five
            // matches with a page size of 2 give the tokens "2" and "4", then a last page without
            // one. The matches are gathered anew for each page, so the client must repeat the same
            // window and order.
            const int from = parameter("pageToken").toInt();
            QJsonArray items;
            for (int i = from; i < matching.size() && i < from + pageSize; ++i) items.append(matching.at(i));
            QJsonObject reply;
            reply.insert(QStringLiteral("kind"), QStringLiteral("calendar#events"));
            reply.insert(QStringLiteral("items"), items);
            if (from + pageSize < matching.size())
                reply.insert(QStringLiteral("nextPageToken"), QString::number(from + pageSize));
            return jsonAnswer(200, reply);
        }
        if (request.method == "POST") {
            QJsonObject event = QJsonDocument::fromJson(request.body).object();
            // An id the caller chose is taken as it is, once.
            const QString chosen = event.value(QStringLiteral("id")).toString();
            // An id in deletedIds_ is refused like one in use. A client that repeats an insert
            // after losing its answer thus gets 409 instead of a second event.
            if (!chosen.isEmpty() && (events.contains(chosen) || deletedIds_.contains(chosen)))
                return googleError(409, QStringLiteral("The requested identifier already exists."));
            const QString id = chosen.isEmpty() ? QStringLiteral("evt%1").arg(++nextEventId_) : chosen;
            event.insert(QStringLiteral("id"), id);
            event.insert(QStringLiteral("updated"), updatedNow());
            events.insert(id, event);
            return jsonAnswer(200, event);
        }
        return googleError(405, QStringLiteral("Method not allowed"));
    }
    const QString id = rest.mid(1);
    // The slash test is needed because the prefix check also lets through a path such as
    // ".../eventsX". An unknown id gets 404 for every method, a repeated DELETE included.
    if (!rest.startsWith(u'/') || !events.contains(id)) return googleError(404, QStringLiteral("Not Found"));
    if (request.method == "GET") return jsonAnswer(200, events.value(id));
    if (request.method == "PUT") {
        QJsonObject event = QJsonDocument::fromJson(request.body).object();
        event.insert(QStringLiteral("id"), id);  // a full replacement: fields not sent are gone
        event.insert(QStringLiteral("updated"), updatedNow());
        events.insert(id, event);
        return jsonAnswer(200, event);
    }
    if (request.method == "PATCH") {
        // Only the fields sent change.
        QJsonObject event = events.value(id);
        const QJsonObject changes = QJsonDocument::fromJson(request.body).object();
        // The merge is one level deep: a sent "start" replaces the stored object whole, and a
        // field sent as null is stored as null.
        for (auto field = changes.begin(); field != changes.end(); ++field)
            event.insert(field.key(), field.value());
        event.insert(QStringLiteral("updated"), updatedNow());
        events.insert(id, event);
        ++patches;
        // Holds just what the client sent, without the "updated" stamp, so a test can check that
        // nothing more was in the patch.
        lastPatch = changes;
        return jsonAnswer(200, event);
    }
    if (request.method == "DELETE") {
        deleteInGoogle(id);
        return FakeHttpServer::Response::text(204, QByteArray());
    }
    // Reached by other methods on an existing event, such as a POST to its own path.
    return googleError(405, QStringLiteral("Method not allowed"));
}

}  // namespace norv::test
