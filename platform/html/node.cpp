/*
 * Keeps a tree of HTML nodes as raw-pointer links and writes it back as HTML or plain text.
 * Ownership enters the tree through insertBefore, which releases the unique_ptr, and leaves it
 * through detach, which wraps the node in a new one; removeChildren deletes whatever is still
 * linked. Walks such as the one in textContent step with nextInTree and are bounded by a scope
 * node. outerHtml and innerHtml both end in writeSubtree, which finds its way by the links alone
 * and needs no stack.
 */
#include "platform/html/node.h"

#include <QSet>
#include <utility>
#include <vector>

namespace norv::html {

namespace {

// Elements that HTML writes without a closing tag.
bool isVoidElement(const QString& tag) {
    static const QSet<QString> kVoid{"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                     "input", "link", "meta", "param", "source", "track", "wbr"};
    return kVoid.contains(tag);
}

// Elements whose text HTML writes unescaped.
bool isRawTextElement(const QString& tag) {
    return tag == u"script" || tag == u"style" || tag == u"noscript" || tag == u"iframe" || tag == u"xmp" ||
           tag == u"noembed" || tag == u"noframes" || tag == u"plaintext";
}

// Text and attribute values need different escapes, while & and the no-break space are escaped in
// both. The input a<"b" becomes a&lt;"b" as text and a<&quot;b&quot; as an attribute value.
void appendEscaped(QString& out, const QString& text, bool attribute) {
    out.reserve(out.size() + text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
            case '&':
                out += u"&amp;";
                break;
            case 0xA0:
                out += u"&nbsp;";
                break;
            case '<':
                out += attribute ? u"<"_qs : u"&lt;"_qs;
                break;
            case '>':
                out += attribute ? u">"_qs : u"&gt;"_qs;
                break;
            case '"':
                out += attribute ? u"&quot;"_qs : u"\""_qs;
                break;
            default:
                out += c;
        }
    }
}

void writeOpenTag(QString& out, const Node& node) {
    out += u'<';
    out += node.tag();
    for (const Attribute& attribute : node.attributes()) {
        out += u' ';
        out += attribute.name;
        out += u"=\"";
        appendEscaped(out, attribute.value, true);
        out += u'"';
    }
    out += u'>';
}

// Writes `top` and its subtree without recursion.
void writeSubtree(QString& out, const Node& top) {
    // Writes what stands before a node's children and returns whether to go down into them.
    // Children of a void element are not written, since it gets no closing tag that could end
    // them.
    auto enter = [&out](const Node& node) {
        switch (node.type()) {
            case NodeType::Text:
                // The parent decides, not the start of the walk, so innerHtml() of a script
                // element also gives its text unescaped.
                if (node.parent() && node.parent()->isElement() && isRawTextElement(node.parent()->tag()))
                    out += node.data();
                else
                    appendEscaped(out, node.data(), false);
                return false;
            case NodeType::Comment:
                out += u"<!--"_qs + node.data() + u"-->"_qs;
                return false;
            case NodeType::Element:
                writeOpenTag(out, node);
                return node.hasChildren() && !isVoidElement(node.tag());
            case NodeType::Document:
                return node.hasChildren();
        }
        return false;
    };
    auto leave = [&out](const Node& node) {
        if (node.isElement() && !isVoidElement(node.tag())) out += u"</"_qs + node.tag() + u'>';
    };
    const Node* node = &top;
    while (true) {
        if (enter(*node)) {
            node = node->firstChild();
            continue;
        }
        leave(*node);
        // Climbs to the nearest node with a next sibling and closes each parent on the way. For
        // <div><p>x</p></div>, the text x has no sibling, so </p> and </div> are written here and
        // the walk ends. Testing for top first keeps the walk from running on into top's own
        // siblings.
        while (node != &top && !node->nextSibling()) {
            node = node->parent();
            leave(*node);
        }
        if (node == &top) return;
        node = node->nextSibling();
    }
}

void writeHtml(QString& out, const Node& root, bool self) {
    if (self) {
        writeSubtree(out, root);
        return;
    }
    for (const Node* child = root.firstChild(); child; child = child->nextSibling())
        writeSubtree(out, *child);
}

}  // namespace

Node::Node(NodeType type, QString nameOrText) : type_(type) {
    if (type == NodeType::Element)
        tag_ = std::move(nameOrText);
    else
        data_ = std::move(nameOrText);
}

Node::~Node() {
    removeChildren();
}

std::unique_ptr<Node> Node::element(const QString& tag) {
    return std::make_unique<Node>(NodeType::Element, tag);
}

std::unique_ptr<Node> Node::textNode(const QString& text) {
    return std::make_unique<Node>(NodeType::Text, text);
}

bool Node::hasAttribute(QStringView name) const {
    for (const Attribute& attribute : attributes_)
        if (attribute.name == name) return true;
    return false;
}

QString Node::attribute(QStringView name) const {
    for (const Attribute& attribute : attributes_)
        if (attribute.name == name) return attribute.value;
    return {};
}

void Node::setAttribute(const QString& name, const QString& value) {
    for (Attribute& attribute : attributes_) {
        if (attribute.name == name) {
            attribute.value = value;
            return;
        }
    }
    attributes_.push_back({name, value});
}

Node* Node::nextInTree(const Node* scope) const {
    if (first_) return first_;
    return nextSkippingChildren(scope);
}

// Climbs until a node has a next sibling. Reaching scope ends the walk, so calling this on scope
// itself gives null; a null scope lets the walk run up to the root.
Node* Node::nextSkippingChildren(const Node* scope) const {
    const Node* node = this;
    while (node && node != scope) {
        if (node->next_) return node->next_;
        node = node->parent_;
    }
    return nullptr;
}

bool Node::isInside(const Node* ancestor) const {
    for (const Node* node = parent_; node; node = node->parent_)
        if (node == ancestor) return true;
    return false;
}

Node* Node::appendChild(std::unique_ptr<Node> child) {
    return insertBefore(std::move(child), nullptr);
}

// `reference` must be a child of this node, or null to append. The child must come detached,
// because its old links are overwritten without being mended. From here on the tree owns it, and
// the returned pointer is only for access.
Node* Node::insertBefore(std::unique_ptr<Node> child, Node* reference) {
    Node* node = child.release();
    node->parent_ = this;
    node->next_ = reference;
    node->previous_ = reference ? reference->previous_ : last_;
    if (node->previous_)
        node->previous_->next_ = node;
    else
        first_ = node;
    if (reference)
        reference->previous_ = node;
    else
        last_ = node;
    return node;
}

// The neighbours, or the parent's first_ and last_ where there is no neighbour, are joined over
// the gap. The node must be on the heap with no other owner, since the result will delete it. Its
// children stay attached.
std::unique_ptr<Node> Node::detach() {
    if (parent_) {
        if (previous_)
            previous_->next_ = next_;
        else
            parent_->first_ = next_;
        if (next_)
            next_->previous_ = previous_;
        else
            parent_->last_ = previous_;
    }
    parent_ = next_ = previous_ = nullptr;
    return std::unique_ptr<Node>(this);
}

// The replacement goes in just before this node and detach() then closes the gap: a, this, c
// becomes a, new, this, c and then a, new, c. Without a parent nothing is inserted, and the
// replacement is destroyed on return.
std::unique_ptr<Node> Node::replaceWith(std::unique_ptr<Node> replacement) {
    if (parent_) parent_->insertBefore(std::move(replacement), this);
    return detach();
}

void Node::removeChildren() {
    // Iterative: a deep tree must not recurse through destructors.
    std::vector<Node*> pending;
    for (Node* child = first_; child; child = child->next_) pending.push_back(child);
    first_ = last_ = nullptr;
    while (!pending.empty()) {
        Node* node = pending.back();
        pending.pop_back();
        for (Node* child = node->first_; child; child = child->next_) pending.push_back(child);
        // The children are already queued. Clearing the links makes the removeChildren() call in
        // the node's destructor find nothing, which prevents both recursion and a double delete.
        node->first_ = node->last_ = nullptr;
        delete node;
    }
}

std::unique_ptr<Node> Node::clone() const {
    auto copyOf = [](const Node& node) {
        auto copy = std::make_unique<Node>(node.type_);
        copy->tag_ = node.tag_;
        copy->data_ = node.data_;
        copy->attributes_ = node.attributes_;
        return copy;
    };
    std::unique_ptr<Node> root = copyOf(*this);
    // Pairs of (original, its copy) whose children are still to copy.
    std::vector<std::pair<const Node*, Node*>> pending{{this, root.get()}};
    while (!pending.empty()) {
        auto [original, copy] = pending.back();
        pending.pop_back();
        // A node's children are copied in one go and in order, so siblings keep their order
        // although the pending pairs are taken from the back.
        for (const Node* child = original->first_; child; child = child->next_) {
            Node* childCopy = copy->appendChild(copyOf(*child));
            if (child->first_) pending.push_back({child, childCopy});
        }
    }
    return root;
}

QString Node::textContent() const {
    // A text node has no children to walk, so its own data is the answer. Comments add nothing.
    if (type_ == NodeType::Text) return data_;
    QString text;
    for (const Node* node = first_; node; node = node->nextInTree(this))
        if (node->type_ == NodeType::Text) text += node->data_;
    return text;
}

QString Node::outerHtml() const {
    QString out;
    writeHtml(out, *this, true);
    return out;
}

QString Node::innerHtml() const {
    QString out;
    writeHtml(out, *this, false);
    return out;
}

}  // namespace norv::html
