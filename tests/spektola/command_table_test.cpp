// The main window's command table: every row has its object, every command row its handler, and
// the enable policies give the states of the window's rules.
#include "ui/commands/command_table.h"
#include "ui/main_form.h"

#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace spektola;
using ui::CommandRow;
using ui::RowKind;

namespace {

// Push and radio buttons run commands when clicked; lists, check boxes and edit boxes are
// connected by their own signals.
bool isCommandButton(QWidget* w) {
    return qobject_cast<QPushButton*>(w) || qobject_cast<QRadioButton*>(w);
}

} // namespace

TEST(CommandTable, EveryRowHasItsObjectAndEveryCommandItsHandler) {
    testutil::widgetApp();
    testutil::SimModules sim;
    testutil::FakePrompt prompt;
    TMainForm form(QStringLiteral("1"), {QStringLiteral("Spektola")}, prompt);
    ui::CommandTable& table = form.commands();
    for (const CommandRow& row : table.rows()) {
        if (row.kind == RowKind::Separator) continue;
        const QString name = QString::fromLatin1(row.name);
        SCOPED_TRACE(name.toStdString());
        switch (row.kind) {
        case RowKind::Menu:
        case RowKind::Popup:
        case RowKind::Submenu:
            ASSERT_NE(table.menu(name), nullptr);
            if (row.twin) {
                EXPECT_NE(table.menu(QString::fromLatin1(row.twin)), nullptr);
            }
            break;
        case RowKind::Item: {
            QAction* a = table.action(name);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(form.findChild<QAction*>(name), a);
            EXPECT_EQ(a->isCheckable(), (row.flags & ui::kCheckable) != 0);
            if (row.twin) {
                EXPECT_NE(table.action(QString::fromLatin1(row.twin)), nullptr);
            }
            // An item that can be enabled does something.
            if (!(row.policy & ui::kNever)) {
                EXPECT_TRUE(table.hasHandler(name));
            }
            break;
        }
        case RowKind::Control: {
            QWidget* w = table.control(name);
            ASSERT_NE(w, nullptr);
            if (isCommandButton(w)) {
                EXPECT_TRUE(table.hasHandler(name));
            }
            break;
        }
        case RowKind::Button: {
            // Built by the table in its panel with the row's caption, place, tag and hint.
            auto* b = qobject_cast<QPushButton*>(table.control(name));
            ASSERT_NE(b, nullptr);
            ASSERT_NE(b->parentWidget(), nullptr);
            EXPECT_EQ(b->parentWidget()->objectName(), QString::fromLatin1(row.parent));
            EXPECT_EQ(b->geometry(),
                      QRect(row.place.x, row.place.y, row.place.width, row.place.height));
            EXPECT_EQ(b->property("Tag").isValid(), row.place.tag >= 0);
            if (row.place.tag >= 0) {
                EXPECT_EQ(b->property("Tag").toInt(), row.place.tag);
            }
            EXPECT_EQ(b->statusTip(), row.statusTip ? QString::fromUtf8(row.statusTip) : QString());
            EXPECT_EQ(b->focusPolicy() == Qt::NoFocus, (row.flags & ui::kNoFocus) != 0);
            EXPECT_TRUE(table.hasHandler(name));
            break;
        }
        case RowKind::Separator:
            break;
        }
    }
    EXPECT_FALSE(table.bind("NoSuchItem", [] {}));

    // Every push button of the right panel's command groups is a row of the table: none takes
    // its caption or place from elsewhere.
    for (const char* group : {"GroupBox2", "GroupBox5", "GroupBox6"}) {
        auto* panel = form.findChild<QWidget*>(QString::fromLatin1(group));
        ASSERT_NE(panel, nullptr) << group;
        for (QPushButton* b : panel->findChildren<QPushButton*>()) {
            const auto rows = table.rows();
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const CommandRow& r) {
                return r.kind == RowKind::Button && b->objectName() == QLatin1String(r.name);
            })) << b->objectName().toStdString();
        }
    }
}

TEST(CommandTable, EnablePoliciesFollowTheWindowState) {
    testutil::widgetApp();
    testutil::SimModules sim;
    testutil::FakePrompt prompt;
    TMainForm form(QStringLiteral("1"), {QStringLiteral("Spektola")}, prompt);
    ui::CommandTable& table = form.commands();
    auto row = [&](const char* name) -> const CommandRow& {
        for (const CommandRow& r : table.rows())
            if (r.name && std::string_view(r.name) == name) return r;
        throw std::runtime_error(name);
    };
    ui::WindowState ready;
    ready.startupFinished = true;
    ready.plotReady = true;
    ui::WindowState connected = ready;
    connected.connected = true;
    ui::WindowState memory = connected;
    memory.moduleShown = false;
    ui::WindowState job = connected;
    job.jobRunning = true;
    ui::WindowState connecting = ready;
    connecting.connecting = true;
    ui::WindowState plotwerk = ready;
    plotwerk.programs = {QStringLiteral("Plotwerk")};

    struct Case {
        const char* name;
        const ui::WindowState& state;
        bool enabled;
    } cases[] = {
        {"MCAStart1", ready, false},
        {"MCAStart1", connected, true},
        {"MCAStart1", memory, false},
        {"MCAStart1", job, false},
        {"Button15", connected, true},
        {"MCAClear1", memory, true},
        {"MCAClear1", job, false},
        {"OnLine1", ui::WindowState{}, false},
        {"OnLine1", ready, true},
        {"OnLine1", connecting, false},
        {"OnLine1", connected, false},
        {"OnLine1", memory, false},
        {"OffLine1", connected, true},
        {"OffLine1", memory, false},
        {"USBDevice1", ready, true},
        {"USBDevice1", memory, false},
        {"MCAClearQuick1", memory, false},
        {"BinaryRead1", ui::WindowState{}, false},
        {"BinaryRead1", memory, true},
        {"PlotData1", ready, false},
        {"PlotData1", plotwerk, true},
        {"PlotData21", plotwerk, false},
        {"Printmen", plotwerk, true},
        {"Clipboard1AllRoi", connected, false},
        {"Exit1", ui::WindowState{}, true},
        // The Print submenu without the plot program: its items other than the plot data
        // follow their own rows.
        {"Printmen", ready, true},
        // Nothing that pauses and resumes the display runs before start-up has ended.
        {"HelpCall", ui::WindowState{}, false},
        {"HelpCall", ready, true},
        {"Sethelppath1", ui::WindowState{}, false},
        {"N6", ui::WindowState{}, false},
        {"N6", ready, true},
        {"MCAClear1", ui::WindowState{}, false},
        {"Button17", ui::WindowState{}, false},
        {"Button17", ready, true},
        // While a connect attempt is under way, no setup dialog that it would race with.
        {"USBDevice1", connecting, false},
        {"SetupMCA1", connecting, false},
        {"SetupADC1", connecting, false},
        {"RefInterval1", connecting, false},
        {"Jobcon1", connecting, false},
        {"RefInterval1", ready, true},
        {"Jobcon1", ready, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.enabledBy(row(c.name), c.state), c.enabled);
    }
    // Applied to the window: the item and its pop-up twin, and submenus as a whole.
    table.apply(plotwerk);
    EXPECT_TRUE(table.action("PlotData1")->isEnabled());
    EXPECT_TRUE(table.menu("Printmen")->menuAction()->isEnabled());
    EXPECT_TRUE(table.action("MCA4")->isEnabled());
    EXPECT_TRUE(table.menu("OverLap2")->menuAction()->isEnabled());
    table.apply(ui::WindowState{});
    EXPECT_FALSE(table.action("MCA4")->isEnabled());
    EXPECT_FALSE(table.control("Button1")->isEnabled());
}
