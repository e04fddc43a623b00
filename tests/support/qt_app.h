// SPDX-License-Identifier: Apache-2.0
// One QApplication per widget test program, on the offscreen platform unless one is set. It is
// never destroyed: Qt's own globals are gone by the time statics end.
#pragma once

#include <QApplication>

namespace testutil {

inline QApplication* widgetApp() {
    static int argc = 1;
    static char name[] = "suite_widget_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return instance;
}

} // namespace testutil
