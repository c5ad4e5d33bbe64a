/*
 * Mirrors the route list as a tree of entries with full patterns, then finds the chain of entries
 * for a location by depth-first search with backtracking. Siblings are tried in declaration order
 * and the first full match wins, so a literal route must stand before a parameter route that would
 * also fit. Entries point into the list given to the constructor, which must outlive them unmoved.
 * In the other direction, a named route's pattern is filled with parameters and passed through
 * Location::parse, giving the same form as a visited location.
 */
#include "platform/routing/route_tree.h"

#include <QDebug>
#include <QUrlQuery>

namespace norv {
namespace {

QStringList splitPattern(const QString& pattern) {
    return pattern.split(u'/', Qt::SkipEmptyParts);
}

// A lone ":" has no name and is matched as literal text.
bool isParameter(const QString& segment) {
    return segment.startsWith(u':') && segment.size() > 1;
}

void addEntries(const std::vector<RouteNode>& nodes, const RouteEntry* parent, const QString& base,
                std::vector<std::unique_ptr<RouteEntry>>& into) {
    const QStringList baseSegments = splitPattern(base);
    for (const RouteNode& node : nodes) {
        // Held by pointer so that the address given to the children as their parent stays valid
        // when the entry moves into the vector.
        auto entry = std::make_unique<RouteEntry>();
        entry->parent = parent;
        if (const auto* shell = std::get_if<ShellRoute>(&node)) {
            entry->shell = shell;
            // A shell adds no segments: its children get the same base as the shell itself.
            entry->pattern = base;
            addEntries(shell->routes, entry.get(), base, entry->children);
        } else {
            const Route& route = std::get<Route>(node);
            entry->route = &route;
            QStringList own = splitPattern(route.path);
            // An absolute sub-route path repeats the parent's; anything else is relative to it.
            if (route.path.startsWith(u'/') && !baseSegments.isEmpty()) {
                // Below "/board", the path "/board/:index" leaves ":index" as its own segment,
                // while "/x" does not repeat the base and ends up as "/board/x".
                if (own.mid(0, baseSegments.size()) == baseSegments) {
                    own = own.mid(baseSegments.size());
                } else {
                    qWarning() << "route" << route.path << "is not below" << base
                               << "and is read as relative to it";
                }
            }
            entry->segments = own;
            entry->pattern = u'/' + (baseSegments + own).join(u'/');
            addEntries(route.routes, entry.get(), entry->pattern, entry->children);
        }
        into.push_back(std::move(entry));
    }
}

// Both lists come from the same path and share indices: the decoded one is compared, the encoded
// one is shown. While searching, `chain` holds the entries from the root to the current one.
struct Matcher {
    const QStringList& segments;
    const QStringList& shownSegments;
    RouteMatch chain;

    QString consumed(qsizetype count) const { return u'/' + shownSegments.mid(0, count).join(u'/'); }

    bool matchAny(const std::vector<std::unique_ptr<RouteEntry>>& entries, qsizetype position,
                  const QMap<QString, QString>& parameters) {
        for (const auto& entry : entries) {
            if (matchEntry(*entry, position, parameters)) return true;
        }
        return false;
    }

    bool matchEntry(const RouteEntry& entry, qsizetype position, const QMap<QString, QString>& parameters) {
        if (entry.shell) {
            // Pushed before the children are tried, to keep the chain in root-to-leaf order, and
            // popped when none fits. The position does not advance: a shell below "/board" reports
            // "/board" for "/board/3".
            chain.push_back({&entry, consumed(position), parameters});
            if (matchAny(entry.children, position, parameters)) return true;
            chain.pop_back();
            return false;
        }
        const qsizetype next = position + entry.segments.size();
        // Also keeps the index below in range.
        if (next > segments.size()) return false;
        // A copy for this branch, so values taken on a failed attempt do not reach the siblings.
        QMap<QString, QString> own = parameters;
        for (qsizetype i = 0; i < entry.segments.size(); ++i) {
            const QString& pattern = entry.segments[i];
            const QString& segment = segments[position + i];
            if (isParameter(pattern)) {
                own.insert(pattern.mid(1), segment);
            } else if (pattern != segment) {
                return false;
            }
        }
        chain.push_back({&entry, consumed(next), own});
        // For "/board/3", "board" moves to position 1 and its child ":index" to 2, which ends the
        // search with index = "3". Once all segments are used, the children are not tried, even if
        // this route has no builder.
        if (next == segments.size() || matchAny(entry.children, next, own)) return true;
        chain.pop_back();
        return false;
    }
};

// Looks at a route before its children, so the first in declaration order wins when a name is
// repeated. Shells have no name but are searched through.
const RouteEntry* findNamed(const std::vector<std::unique_ptr<RouteEntry>>& entries, const QString& name) {
    for (const auto& entry : entries) {
        if (entry->route && entry->route->name == name) return entry.get();
        if (const RouteEntry* found = findNamed(entry->children, name)) return found;
    }
    return nullptr;
}

}  // namespace

RouteTree::RouteTree(const std::vector<RouteNode>& routes) {
    addEntries(routes, nullptr, QString(), roots_);
}

RouteTree::~RouteTree() = default;

std::optional<RouteMatch> RouteTree::match(const Location& location) const {
    // Shown segments keep an encoded slash encoded, so matched locations stay valid paths.
    const QStringList shown = location.path.split(u'/', Qt::SkipEmptyParts);
    Matcher matcher{location.segments, shown, {}};
    if (!matcher.matchAny(roots_, 0, {})) return std::nullopt;
    // Moved explicitly, since a member of a local is not moved by a plain return.
    return std::move(matcher.chain);
}

QString RouteTree::locationOf(const QString& name, const QMap<QString, QString>& pathParameters,
                              const QMap<QString, QString>& queryParameters) const {
    // Unnamed routes hold an empty name, so searching for one would find the first of them.
    if (name.isEmpty()) return {};
    const RouteEntry* entry = findNamed(roots_, name);
    if (!entry) return {};
    QStringList segments;
    for (const QString& segment : splitPattern(entry->pattern)) {
        if (!isParameter(segment)) {
            segments.append(segment);
            continue;
        }
        const auto value = pathParameters.constFind(segment.mid(1));
        // A missing parameter yields an empty result; parameters the pattern does not use are
        // ignored.
        if (value == pathParameters.constEnd()) return {};
        // Encoding turns "a/b" into "a%2Fb", so a slash in a value does not start a new segment.
        segments.append(QString::fromUtf8(QUrl::toPercentEncoding(*value)));
    }
    QUrl url;
    url.setPath(u'/' + segments.join(u'/'), QUrl::TolerantMode);
    if (!queryParameters.isEmpty()) {
        QUrlQuery query;
        for (auto it = queryParameters.constBegin(); it != queryParameters.constEnd(); ++it) {
            // Encoded first so that "&" or "=" inside a key or value does not split the item.
            query.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(it.key())),
                               QString::fromUtf8(QUrl::toPercentEncoding(it.value())));
        }
        url.setQuery(query.query(QUrl::FullyEncoded), QUrl::TolerantMode);
    }
    return Location::parse(url.toString(QUrl::FullyEncoded)).text;
}

}  // namespace norv
