#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "platform/routing/location.h"
#include "platform/routing/route.h"

namespace norv {

// One declared Route or ShellRoute with what the tree derived from it.
struct RouteEntry {
    const Route* route = nullptr;
    const ShellRoute* shell = nullptr;
    const RouteEntry* parent = nullptr;
    // Full pattern, e.g. "/board/:index"; a shell carries the pattern of the route around it.
    QString pattern;
    // Pattern segments past those of the enclosing route; none for a shell.
    QStringList segments;
    std::vector<std::unique_ptr<RouteEntry>> children;
};

struct MatchedEntry {
    const RouteEntry* entry = nullptr;
    // The path this entry and its ancestors consumed, e.g. "/board" for the parent of "/board/3".
    QString matchedLocation{};
    // Parameters of this entry and its ancestors.
    QMap<QString, QString> pathParameters{};
};

// Entries from the top of the tree down to the matched Route (always last).
using RouteMatch = std::vector<MatchedEntry>;

// The declared routes as a tree to match locations against. Keeps pointers into `routes`, which
// must outlive it and not change.
class RouteTree {
public:
    explicit RouteTree(const std::vector<RouteNode>& routes);
    ~RouteTree();
    RouteTree(const RouteTree&) = delete;
    RouteTree& operator=(const RouteTree&) = delete;

    // The first route in declaration order (depth first) whose whole pattern matches the path.
    std::optional<RouteMatch> match(const Location& location) const;

    // The location of the route called `name` with its parameters filled in; empty when there is no
    // such route or a parameter is missing.
    QString locationOf(const QString& name, const QMap<QString, QString>& pathParameters,
                       const QMap<QString, QString>& queryParameters) const;

private:
    std::vector<std::unique_ptr<RouteEntry>> roots_;
};

}  // namespace norv
