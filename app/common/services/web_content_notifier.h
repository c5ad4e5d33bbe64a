#pragma once

#include <QList>

#include "app/common/services/web_search_types.h"
#include "platform/state/notifier.h"

namespace app {

// The web pages chosen as context of the chat, in the order they were added.
class WebContentNotifier : public norv::Notifier<QList<WebPageContent>> {
public:
    QList<WebPageContent> build() override { return {}; }

    // Appends `content`; the same page may be added twice (callers compare URLs first).
    void addWebContent(const WebPageContent& content);
    void clearWebContents();
    // Keeps the pages whose URL differs from `url`: one change of the state, even when nothing goes.
    void removeWebContentByUrl(const QString& url);
};

// Never disposed: the chosen pages outlive the panels that add them.
extern const norv::NotifierProvider<WebContentNotifier> webContentProvider;

}  // namespace app
