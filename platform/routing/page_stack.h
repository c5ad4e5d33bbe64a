#pragma once

#include <QPointer>
#include <QStackedWidget>
#include <memory>
#include <vector>

#include "platform/routing/page_result.h"
#include "platform/routing/route.h"
#include "platform/routing/route_tree.h"

namespace norv {

class PageStack;

// A page wanted on a stack: a route page, a shell with the pages of its own stack, or the error page
// (no entry). Pages with the same entry and key are the same page.
struct PagePlan {
    const RouteEntry* entry = nullptr;
    RouteState state{};
    QString key{};
    std::vector<PagePlan> inner{};
};

struct Page {
    Page() = default;
    ~Page();
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    bool isShell() const { return entry && entry->shell; }

    const RouteEntry* entry = nullptr;
    RouteState state;
    QString key;
    QPointer<QWidget> widget;
    // Shells only: the shell's own stack.
    std::unique_ptr<PageStack> inner;
    // Pushed pages only: delivers the value the page is popped with.
    std::unique_ptr<PageResult> result;
};

// One navigator: a stack of pages shown in a QStackedWidget, the top one visible.
class PageStack {
public:
    explicit PageStack(const QString& key);
    ~PageStack();
    PageStack(const PageStack&) = delete;
    PageStack& operator=(const PageStack&) = delete;

    // Owned by the caller (the router for the root stack, the shell frame for a shell's stack).
    QStackedWidget* widget() const { return widget_; }
    const std::vector<std::unique_ptr<Page>>& pages() const { return pages_; }
    Page* top() const { return pages_.empty() ? nullptr : pages_.back().get(); }

    // Pages that would leave this stack (and kept shells' stacks) if it became `plans`, topmost first.
    std::vector<const Page*> pagesLeaving(const std::vector<PagePlan>& plans) const;
    // Makes the stack `plans`, keeping the pages it already has at the bottom. True when anything changed.
    bool replace(const std::vector<PagePlan>& plans, const PageBuilder& errorBuilder);
    void push(const PagePlan& plan, const PageBuilder& errorBuilder, std::unique_ptr<PageResult> result);
    std::unique_ptr<Page> pop();

private:
    std::size_t keptCount(const std::vector<PagePlan>& plans) const;
    std::unique_ptr<Page> build(const PagePlan& plan, const PageBuilder& errorBuilder) const;
    void append(std::unique_ptr<Page> page);
    void removeFrom(std::size_t index);
    void showTop();

    QPointer<QStackedWidget> widget_;
    std::vector<std::unique_ptr<Page>> pages_;
};

// The page together with the pages of its stacks, topmost first.
void appendWithInner(const Page& page, std::vector<const Page*>& into);

}  // namespace norv
