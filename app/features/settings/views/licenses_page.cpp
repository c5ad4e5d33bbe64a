/*
 * Lists the third-party components the application uses, each with its licence identifier and
 * notice, under the application's name and version. components() holds the data as one fixed list,
 * and the constructor turns it into labels once, in list order, inside a scroll area below a fixed
 * title bar. The page keeps no changing state; its one action is the back button, which pops the
 * current route.
 */
#include "app/features/settings/views/licenses_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/common/settings_config.h"
#include "app/common/theme.h"
#include "app/router.h"
#include "platform/state/state.h"

namespace app {

// Gives access to the list without needing a page, so other code can read it too. The reference
// stays valid while the program runs, and callers cannot change the list through it.
const QList<LicensedComponent>& LicensesPage::components() {
    static const QList<LicensedComponent> list = {
        {QStringLiteral("Qt"), QStringLiteral("LGPL-3.0-only"),
         QStringLiteral("Copyright (C) The Qt Company Ltd. and other contributors.\n"
                        "Used under the GNU Lesser General Public License version 3, linked dynamically; "
                        "you may replace the Qt libraries with your own build.")},
        {QStringLiteral("QCoro"), QStringLiteral("MIT"),
         QStringLiteral(
             "Copyright (c) 2021 Daniel Vrátil and contributors.\n"
             "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
             "software, to deal in the Software without restriction, provided the copyright notice "
             "and this permission notice are included. THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT "
             "WARRANTY OF ANY KIND.")},
        {QStringLiteral("SQLite"), QStringLiteral("blessing"),
         QStringLiteral(
             "The author disclaims copyright to this source code; SQLite is in the public domain.\n"
             "May you do good and not evil. May you find forgiveness for yourself and forgive others. "
             "May you share freely, never taking more than you give.")},
        {QStringLiteral("libsodium"), QStringLiteral("ISC"),
         QStringLiteral(
             "Copyright (c) 2013-2024 Frank Denis.\n"
             "Permission to use, copy, modify, and/or distribute this software for any purpose with or "
             "without fee is hereby granted, provided that the above copyright notice and this "
             "permission notice appear in all copies. THE SOFTWARE IS PROVIDED \"AS IS\".")},
        {QStringLiteral("QtKeychain"), QStringLiteral("BSD-3-Clause"),
         QStringLiteral(
             "Copyright (C) 2011-2019 Frank Osterfeld and contributors.\n"
             "Redistribution and use in source and binary forms, with or without modification, are "
             "permitted provided that the copyright notice, the list of conditions and the disclaimer "
             "are retained, and the authors' names are not used to endorse derived products.")},
        {QStringLiteral("GoogleTest"), QStringLiteral("BSD-3-Clause"),
         QStringLiteral(
             "Copyright 2008, Google Inc. All rights reserved.\n"
             "Redistribution and use in source and binary forms, with or without modification, are "
             "permitted provided that the copyright notice, the list of conditions and the disclaimer "
             "are retained, and the copyright holder's name is not used to endorse derived products.")},
        {QStringLiteral("Caveat"), QStringLiteral("OFL-1.1"),
         QStringLiteral(
             "Copyright 2014 The Caveat Project Authors (https://github.com/googlefonts/caveat).\n"
             "This Font Software is licensed under the SIL Open Font License, Version 1.1: it may be used, "
             "studied, modified and redistributed freely, bundled with software, as long as it is not "
             "sold by itself and its licence travels with it.")},
        {QStringLiteral("Excalidraw"), QStringLiteral("MIT"),
         QStringLiteral(
             "Copyright (c) 2020 Excalidraw. The drawing page is built from the @excalidraw/excalidraw "
             "package.\n"
             "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
             "software, to deal in the Software without restriction, provided the copyright notice "
             "and this permission notice are included. THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT "
             "WARRANTY OF ANY KIND.")},
        {QStringLiteral("React"), QStringLiteral("MIT"),
         QStringLiteral(
             "Copyright (c) Facebook, Inc. and its affiliates. Bundled in the drawing page.\n"
             "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
             "software, to deal in the Software without restriction, provided the copyright notice "
             "and this permission notice are included. THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT "
             "WARRANTY OF ANY KIND.")},
        {QStringLiteral("Virgil, Cascadia Code and Assistant fonts"), QStringLiteral("OFL-1.1"),
         QStringLiteral(
             "Virgil: copyright Excalidraw; Cascadia Code: copyright Microsoft Corporation; Assistant: "
             "copyright The Assistant Project Authors. Bundled in the drawing page.\n"
             "This Font Software is licensed under the SIL Open Font License, Version 1.1: it may be used, "
             "studied, modified and redistributed freely, bundled with software, as long as it is not "
             "sold by itself and its licence travels with it.")},
        {QStringLiteral("Gumbo"), QStringLiteral("Apache-2.0"),
         QStringLiteral(
             "Copyright 2010 Google Inc.\n"
             "Licensed under the Apache License, Version 2.0; used as a library, unmodified. Distributed "
             "on an \"AS IS\" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND.")},
        {QStringLiteral("MD4C"), QStringLiteral("MIT"),
         QStringLiteral(
             "Copyright (c) 2016-2024 Martin Mitáš.\n"
             "Permission is hereby granted, free of charge, to any person obtaining a copy of this "
             "software, to deal in the Software without restriction, provided the copyright notice "
             "and this permission notice are included. THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT "
             "WARRANTY OF ANY KIND.")},
    };
    return list;
}

// Builds everything up front: title bar, heading, one block per component, then the scroll area
// around the content. The data does not change, so there is no refresh and nothing to subscribe
// to.
LicensesPage::LicensesPage(QWidget* parent)
    : QWidget(parent), back_(new QToolButton(this)), scroll_(new QScrollArea(this)) {
    setObjectName(QStringLiteral("licensesPage"));
    back_->setObjectName(QStringLiteral("licensesBackButton"));
    back_->setText(QStringLiteral("←"));
    back_->setToolTip(QStringLiteral("뒤로"));
    // Draws the button flat until the pointer is over it.
    back_->setAutoRaise(true);
    auto* title = new QLabel(QStringLiteral("라이선스"), this);
    title->setObjectName(QStringLiteral("licensesTitle"));
    // Works on a copy of the label's font, so family and other traits stay as inherited and only
    // size and weight differ. The copy has no effect until it is handed back with setFont. The
    // application name and the component names below are done the same way.
    QFont titleFont = title->font();
    titleFont.setPixelSize(20);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* bar = new QHBoxLayout();
    bar->setContentsMargins(8, 0, 16, 0);
    bar->addWidget(back_);
    bar->addWidget(title, 1);
    // The height is fixed on a widget because a layout alone cannot carry one. Setting the layout
    // also moves the back button and the title into this widget.
    auto* barWidget = new QWidget(this);
    barWidget->setFixedHeight(theme::size::appBarHeight);
    barWidget->setLayout(bar);

    // Created without a parent because the scroll area becomes its owner in setWidget. The page's
    // own layout never holds it directly.
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(14);
    // Name and version are compile-time constants in Latin-1, unlike the support address and the
    // representative, which can be configured.
    auto* application = new QLabel(QString::fromLatin1(settings_config::kApplicationName), content);
    application->setObjectName(QStringLiteral("licensesApplicationName"));
    QFont applicationFont = application->font();
    applicationFont.setPixelSize(24);
    applicationFont.setBold(true);
    application->setFont(applicationFont);
    application->setAlignment(Qt::AlignHCenter);
    auto* version = new QLabel(QString::fromLatin1(settings_config::kApplicationVersion), content);
    version->setObjectName(QStringLiteral("licensesApplicationVersion"));
    version->setAlignment(Qt::AlignHCenter);
    column->addWidget(application);
    column->addWidget(version);

    // Makes one frame per component, with three labels stacked in it. Everything hangs below
    // content in the parent chain, so Qt deletes it with the page and no pointers are kept.
    for (const LicensedComponent& component : components()) {
        auto* entry = new QFrame(content);
        entry->setObjectName(QStringLiteral("licenseEntry_") + component.name);
        entry->setStyleSheet(QStringLiteral("QFrame#%1 { border-bottom: 1px solid %2; }")
                                 .arg(entry->objectName(), theme::css(theme::color::grey300)));
        auto* lines = new QVBoxLayout(entry);
        lines->setContentsMargins(0, 8, 0, 12);
        // The three labels have the same object names in every entry, so a particular one is found
        // through its frame: licenseId below licenseEntry_Qt is the licence label of Qt.
        auto* name = new QLabel(component.name, entry);
        name->setObjectName(QStringLiteral("licenseName"));
        QFont nameFont = name->font();
        nameFont.setBold(true);
        nameFont.setPixelSize(16);
        name->setFont(nameFont);
        auto* license = new QLabel(component.license, entry);
        license->setObjectName(QStringLiteral("licenseId"));
        license->setStyleSheet(QStringLiteral("color: %1;").arg(theme::css(theme::color::blueGrey700)));
        auto* notice = new QLabel(component.notice, entry);
        notice->setObjectName(QStringLiteral("licenseNotice"));
        // Notices are long single paragraphs. Without wrapping, the longest would set the minimum
        // width of the whole content and force sideways scrolling.
        notice->setWordWrap(true);
        // Lets a reader select and copy the notice, including any address in it.
        notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(name);
        lines->addWidget(license);
        lines->addWidget(notice);
        column->addWidget(entry);
    }
    // Takes up spare height below the last entry. Without it a tall window would spread that space
    // among the entries.
    column->addStretch();

    scroll_->setObjectName(QStringLiteral("licensesScroll"));
    // Called after the content has its layout and all its entries; a widget given to a visible
    // scroll area before it has a layout would not be shown.
    scroll_->setWidget(content);
    // Makes the content as wide as the viewport, so the notices wrap again whenever the page is
    // resized and only the height has to scroll.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(barWidget);
    // The stretch factor gives all remaining height to the list, while the bar keeps its fixed
    // height and stays in view during scrolling.
    layout->addWidget(scroll_, 1);

    // Fetches the router when the button is clicked, so the page holds no reference to it. The
    // handler captures nothing, so it does not depend on the page still existing after the pop.
    connect(back_, &QToolButton::clicked, this, [] { norv::container().read(routerProvider)->pop(); });
}

}  // namespace app
