#pragma once

#include <QString>
#include <QStringView>
#include <stdexcept>
#include <vector>

#include "platform/html/node.h"

namespace norv::html {

class SelectorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A CSS selector list of the forms page extraction uses: type (or *), #id, .class, attributes
// [a] [a=v] [a~=v] [a|=v] [a^=v] [a*=v] [a$=v] (quoted or bare values, an "i" flag for case-blind
// values), descendant and child combinators, and lists joined by commas. Anything else (pseudo-classes,
// sibling combinators) fails to parse, so callers can skip it.
class Selector {
public:
    // Throws SelectorError for text outside the forms above.
    static Selector parse(QStringView text);

    bool matches(const Node& element) const;
    // The matching elements below `scope` (not `scope` itself), in document order, each once.
    std::vector<Node*> selectAll(const Node& scope) const;
    Node* selectFirst(const Node& scope) const;

    enum class AttributeTest { Exists, Equals, Word, DashPrefix, Prefix, Contains, Suffix };
    struct AttributeCondition {
        QString name;
        AttributeTest test = AttributeTest::Exists;
        QString value;
        bool ignoreCase = false;
    };
    struct Compound {
        QString type;  // empty for any element
        std::vector<QString> ids;
        std::vector<QString> classes;
        std::vector<AttributeCondition> attributes;
    };
    enum class Combinator { Descendant, Child };
    struct Complex {
        std::vector<Compound> compounds;      // left to right
        std::vector<Combinator> combinators;  // combinators[i] joins compounds[i] and compounds[i + 1]
    };

private:
    std::vector<Complex> alternatives_;
};

// Removes every element below `scope` that `selector` matches and tells how many were removed.
int removeMatching(Node& scope, const Selector& selector);

}  // namespace norv::html
