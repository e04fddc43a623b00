// SPDX-License-Identifier: Apache-2.0
// PlotInput: the keyboard, characters and mouse of the plot. It watches the application's events
// for the main window (keys act once, where the plot control's rules say) and the paint box, and
// dispatches the right button, Insert and Delete to the handler of the current right-button mode.
#pragma once

#include "ui/display/plot_port.h"

#include <QObject>

#include <map>
#include <memory>

class QKeyEvent;
class QWidget;

namespace spektola {

class PlotControl;

class PlotInput : public QObject {
public:
    explicit PlotInput(PlotControl& plot);
    ~PlotInput() override;

    void setModeHandler(char mode, std::unique_ptr<RightButtonMode> handler);
    RightButtonMode* modeHandler(char mode) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool formKeyRelease(QKeyEvent* key, QWidget* focus);
    bool formCharacter(QKeyEvent* key, QWidget* focus);
    bool listBoxKey(QKeyEvent* key);
    void plotMouse(QEvent* event);

    PlotControl& p_;
    std::map<char, std::unique_ptr<RightButtonMode>> modes_;
};

} // namespace spektola
