// One QApplication for the widget tests, on the offscreen platform unless one is set.
#pragma once

#include <QApplication>

namespace testutil {

inline QApplication* widgetApp() {
    static int argc = 1;
    static char name[] = "spektola_interaction_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return instance;
}

} // namespace testutil
