#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <memory>

#include "platform/html/node.h"

namespace norv::html {

// A parsed HTML page. Any input parses: malformed markup is repaired the way browsers repair it.
// Pages longer than kMaxInputBytes are read up to that length, and elements nested deeper than
// kMaxDepth hand their content to the element at that depth, so that a hostile page costs bounded
// memory and stack.
class Document {
public:
    static constexpr qsizetype kMaxInputBytes = 16 * 1024 * 1024;
    static constexpr int kMaxDepth = 256;

    static Document parse(QStringView html);
    static Document parseUtf8(QByteArrayView html);

    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;

    Node* root() const { return root_.get(); }
    // The html, head and body elements (null when missing, as after removing them).
    Node* documentElement() const;
    Node* head() const;
    Node* body() const;

private:
    Document();
    std::unique_ptr<Node> root_;
};

}  // namespace norv::html
