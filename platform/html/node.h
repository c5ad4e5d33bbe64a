#pragma once

#include <QString>
#include <QStringView>
#include <memory>
#include <vector>

namespace norv::html {

enum class NodeType { Document, Element, Text, Comment };

struct Attribute {
    QString name;  // lower case
    QString value;
};

// One node of a parsed page. Children hang in a doubly linked list so that removing thousands of
// elements from one parent stays linear, and every walk (copy, delete, text) is a loop rather than a
// recursion, so that a deep tree never exhausts a worker thread's stack.
class Node {
public:
    explicit Node(NodeType type, QString nameOrText = {});
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    static std::unique_ptr<Node> element(const QString& tag);
    static std::unique_ptr<Node> textNode(const QString& text);

    NodeType type() const { return type_; }
    bool isElement() const { return type_ == NodeType::Element; }
    bool isElement(QStringView tag) const { return type_ == NodeType::Element && tag_ == tag; }
    bool isText() const { return type_ == NodeType::Text; }
    // Element name in lower case; empty for other nodes.
    const QString& tag() const { return tag_; }
    // Data of a text or comment node.
    const QString& data() const { return data_; }
    void setData(const QString& data) { data_ = data; }
    // Adds to the data in place: text joined a piece at a time stays linear in its length.
    void appendData(QStringView more) { data_ += more; }

    const std::vector<Attribute>& attributes() const { return attributes_; }
    bool hasAttribute(QStringView name) const;
    // The value, or the empty text when absent.
    QString attribute(QStringView name) const;
    void setAttribute(const QString& name, const QString& value);

    Node* parent() const { return parent_; }
    Node* firstChild() const { return first_; }
    Node* lastChild() const { return last_; }
    Node* nextSibling() const { return next_; }
    Node* previousSibling() const { return previous_; }
    bool hasChildren() const { return first_ != nullptr; }

    // The node after this one in document order, staying inside `scope` (null at the end).
    Node* nextInTree(const Node* scope) const;
    // Like nextInTree, but skips this node's children.
    Node* nextSkippingChildren(const Node* scope) const;
    bool isInside(const Node* ancestor) const;

    Node* appendChild(std::unique_ptr<Node> child);
    Node* insertBefore(std::unique_ptr<Node> child, Node* reference);
    // Takes this node out of its parent; the caller owns it from then on.
    std::unique_ptr<Node> detach();
    // Puts `replacement` where this node stands and hands this node back to the caller.
    std::unique_ptr<Node> replaceWith(std::unique_ptr<Node> replacement);
    void removeChildren();

    // Deep copy, detached.
    std::unique_ptr<Node> clone() const;

    // All text of the subtree joined as it stands (the DOM's textContent).
    QString textContent() const;
    // The subtree written back as HTML.
    QString outerHtml() const;
    QString innerHtml() const;

private:
    NodeType type_;
    QString tag_;
    QString data_;
    std::vector<Attribute> attributes_;
    Node* parent_ = nullptr;
    Node* first_ = nullptr;
    Node* last_ = nullptr;
    Node* next_ = nullptr;
    Node* previous_ = nullptr;
};

}  // namespace norv::html
