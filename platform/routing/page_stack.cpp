/*
 * Turns a list of page plans into live widgets in a QStackedWidget, reusing the matching pages at
 * the bottom and building the rest. A shell page holds a PageStack of its own, so building,
 * replacing and collecting the leaving pages recurse into it. Pages come off from the top down,
 * and their widgets are deleted later from the event loop. Widgets are held through QPointer
 * because a Qt parent may destroy them first.
 */
#include "platform/routing/page_stack.h"

#include <QDebug>
#include <exception>

#include "platform/routing/error_page.h"
#include "platform/state/errors.h"

namespace norv {
namespace {

// A builder that throws or returns nothing gets an error page in place of its page.
template <typename Build>
QWidget* guardedBuild(const RouteState& state, Build build) {
    QString failure;
    try {
        if (QWidget* widget = build()) return widget;
        failure = QStringLiteral("no page was built for %1").arg(state.path);
    } catch (const std::exception& error) {
        failure = QStringLiteral("building %1 failed: %2").arg(state.path, norv::describeError(error));
    } catch (...) {
        failure = QStringLiteral("building %1 failed").arg(state.path);
    }
    qWarning().noquote() << failure;
    // Works on a copy, so the plan's state stays as it was. When the application's error builder
    // itself fails, this failure replaces the error it was asked to show.
    RouteState errorState = state;
    errorState.error = failure;
    return new ErrorPage(errorState);
}

}  // namespace

Page::~Page() {
    // Deleted later: the page may be the one whose button asked for this navigation.
    if (widget) {
        widget->hide();
        widget->deleteLater();
    }
}

// Inner pages go before their shell, last one first: a shell S holding a, then b, yields b, a, S.
void appendWithInner(const Page& page, std::vector<const Page*>& into) {
    if (page.inner) {
        const auto& pages = page.inner->pages();
        for (auto it = pages.rbegin(); it != pages.rend(); ++it) appendWithInner(**it, into);
    }
    into.push_back(&page);
}

PageStack::PageStack(const QString& key) : widget_(new QStackedWidget) {
    widget_->setObjectName(key);
}

PageStack::~PageStack() = default;

// Counts from the bottom and stops at the first difference: A, B, C against plans A, X, C keeps 1,
// so C is built again although it matches.
std::size_t PageStack::keptCount(const std::vector<PagePlan>& plans) const {
    std::size_t kept = 0;
    while (kept < pages_.size() && kept < plans.size() && pages_[kept]->entry == plans[kept].entry &&
           pages_[kept]->key == plans[kept].key) {
        ++kept;
    }
    return kept;
}

std::vector<const Page*> PageStack::pagesLeaving(const std::vector<PagePlan>& plans) const {
    std::vector<const Page*> leaving;
    const std::size_t kept = keptCount(plans);
    for (std::size_t i = pages_.size(); i > kept; --i) appendWithInner(*pages_[i - 1], leaving);
    // Only the topmost kept page has its inner stack compared. Kept shells further down retain
    // their stacks whatever their plans hold, and replace() follows the same rule.
    if (kept > 0 && pages_[kept - 1]->isShell()) {
        const auto inner = pages_[kept - 1]->inner->pagesLeaving(plans[kept - 1].inner);
        leaving.insert(leaving.end(), inner.begin(), inner.end());
    }
    return leaving;
}

bool PageStack::replace(const std::vector<PagePlan>& plans, const PageBuilder& errorBuilder) {
    const std::size_t kept = keptCount(plans);
    bool changed = kept < pages_.size() || kept < plans.size();
    removeFrom(kept);
    if (kept > 0 && pages_[kept - 1]->isShell()) {
        // The inner call stands before `||` so that it runs even when `changed` is already true.
        changed = pages_[kept - 1]->inner->replace(plans[kept - 1].inner, errorBuilder) || changed;
    }
    for (std::size_t i = kept; i < plans.size(); ++i) append(build(plans[i], errorBuilder));
    showTop();
    return changed;
}

void PageStack::push(const PagePlan& plan, const PageBuilder& errorBuilder,
                     std::unique_ptr<PageResult> result) {
    auto page = build(plan, errorBuilder);
    page->result = std::move(result);
    append(std::move(page));
    showTop();
}

std::unique_ptr<Page> PageStack::pop() {
    if (pages_.empty()) return nullptr;
    auto page = std::move(pages_.back());
    pages_.pop_back();
    // removeWidget() does not delete the widget; that happens when the returned Page is destroyed.
    if (widget_ && page->widget) widget_->removeWidget(page->widget);
    showTop();
    return page;
}

std::unique_ptr<Page> PageStack::build(const PagePlan& plan, const PageBuilder& errorBuilder) const {
    auto page = std::make_unique<Page>();
    page->entry = plan.entry;
    page->state = plan.state;
    page->key = plan.key;
    if (!plan.entry) {
        page->widget = guardedBuild(plan.state, [&]() -> QWidget* {
            return errorBuilder ? errorBuilder(plan.state) : new ErrorPage(plan.state);
        });
    } else if (const ShellRoute* shell = plan.entry->shell) {
        // The inner stack comes first because the shell's builder needs its navigator widget. If
        // that builder fails, the error page becomes the frame and adopts the navigator, hidden,
        // below.
        page->inner = std::make_unique<PageStack>(shell->navigatorKey);
        QStackedWidget* navigator = page->inner->widget();
        QWidget* frame = guardedBuild(plan.state, [&] { return shell->builder(plan.state, navigator); });
        // The frame owns its navigator even when it did not lay it out.
        if (!frame->isAncestorOf(navigator)) {
            qWarning() << "shell" << shell->navigatorKey << "did not place its navigator";
            navigator->setParent(frame);
            navigator->hide();
        }
        page->widget = frame;
        for (const PagePlan& inner : plan.inner) page->inner->append(build(inner, errorBuilder));
        page->inner->showTop();
    } else {
        page->widget = guardedBuild(plan.state, [&] { return plan.entry->route->builder(plan.state); });
    }
    return page;
}

void PageStack::append(std::unique_ptr<Page> page) {
    if (widget_) {
        widget_->addWidget(page->widget);
    } else {
        // The stack widget was destroyed with its window; nothing can show the page.
        delete page->widget.data();
    }
    pages_.push_back(std::move(page));
}

// Dropping each popped page also destroys its result, so whoever awaits a push that was never
// answered is released.
void PageStack::removeFrom(std::size_t index) {
    while (pages_.size() > index) pop();
}

void PageStack::showTop() {
    if (widget_ && !pages_.empty() && pages_.back()->widget) widget_->setCurrentWidget(pages_.back()->widget);
}

}  // namespace norv
