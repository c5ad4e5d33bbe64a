/*
 * Changes the list of chosen pages by copying the current state, editing the copy and handing it
 * to setState, so each change replaces the list as a whole and never edits it in place.
 */
#include "app/common/services/web_content_notifier.h"

namespace app {

const norv::NotifierProvider<WebContentNotifier> webContentProvider{
    {.autoDispose = false, .name = "webContent"}};

void WebContentNotifier::addWebContent(const WebPageContent& content) {
    QList<WebPageContent> pages = state();
    pages.append(content);
    setState(std::move(pages));
}

void WebContentNotifier::removeWebContentByUrl(const QString& url) {
    QList<WebPageContent> pages = state();
    pages.removeIf([&](const WebPageContent& page) { return page.url == url; });
    setState(std::move(pages));
}

void WebContentNotifier::clearWebContents() {
    setState({});
}

}  // namespace app
