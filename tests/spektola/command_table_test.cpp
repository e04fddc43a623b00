// SPDX-License-Identifier: Apache-2.0
// The main window's command table: every row has an id of its own and its object named as the id,
// every command row its handler, a command is bound by id only, and the enable policies give the
// states of the window's rules.
#include "ui/commands/command_table.h"
#include "ui/main_form.h"

#include "spektola/fake_prompt.h"
#include "spektola/sim_env.h"
#include "support/qt_app.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace spektola;
using ui::CommandId;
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
        const QString name = QString::fromLatin1(row.name());
        SCOPED_TRACE(name.toStdString());
        const CommandId id = row.id;
        switch (row.kind) {
        case RowKind::Menu:
        case RowKind::Popup:
        case RowKind::Submenu:
            ASSERT_NE(table.menu(id), nullptr);
            // Tests, peers and the language file find the objects by the names they carry.
            EXPECT_EQ(form.findChild<QMenu*>(name), table.menu(id));
            if (row.twin) {
                ASSERT_NE(table.twinMenu(id), nullptr);
                EXPECT_EQ(table.twinMenu(id)->objectName(), QString::fromLatin1(row.twin));
            }
            break;
        case RowKind::Item: {
            QAction* a = table.action(id);
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(form.findChild<QAction*>(name), a);
            EXPECT_EQ(a->isCheckable(), (row.flags & ui::kCheckable) != 0);
            if (row.twin) {
                ASSERT_NE(table.twinAction(id), nullptr);
                EXPECT_EQ(table.twinAction(id)->objectName(), QString::fromLatin1(row.twin));
            }
            // An item that can be enabled does something.
            if (!(row.policy & ui::kNever)) {
                EXPECT_TRUE(table.hasHandler(id));
            }
            break;
        }
        case RowKind::Control: {
            QWidget* w = table.control(id);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->objectName(), name);
            if (isCommandButton(w)) {
                EXPECT_TRUE(table.hasHandler(id));
            }
            break;
        }
        case RowKind::Button: {
            // Built by the table in its panel with the row's caption, place, tag and hint.
            auto* b = qobject_cast<QPushButton*>(table.control(id));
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
            EXPECT_EQ(b->objectName(), name);
            EXPECT_TRUE(table.hasHandler(id));
            break;
        }
        case RowKind::Separator:
            break;
        }
    }
    // A separator's id names no command: nothing to bind.
    EXPECT_FALSE(table.bind(ui::kNoCommand, [] {}));

    // Every push button of the right panel's command groups is a row of the table: none takes
    // its caption or place from elsewhere.
    for (const char* group : {"GroupBox2", "GroupBox5", "GroupBox6"}) {
        auto* panel = form.findChild<QWidget*>(QString::fromLatin1(group));
        ASSERT_NE(panel, nullptr) << group;
        for (QPushButton* b : panel->findChildren<QPushButton*>()) {
            const auto rows = table.rows();
            EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const CommandRow& r) {
                return r.kind == RowKind::Button && b->objectName() == QLatin1String(r.name());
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
    auto row = [&](CommandId id) -> const CommandRow& {
        const CommandRow* r = table.row(id);
        if (!r) throw std::runtime_error(ui::commandName(id));
        return *r;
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

    using enum CommandId;
    struct Case {
        CommandId id;
        const ui::WindowState& state;
        bool enabled;
    } cases[] = {
        {MCAStart1, ready, false},
        {MCAStart1, connected, true},
        {MCAStart1, memory, false},
        {MCAStart1, job, false},
        {Button15, connected, true},
        {MCAClear1, memory, true},
        {MCAClear1, job, false},
        {OnLine1, ui::WindowState{}, false},
        {OnLine1, ready, true},
        {OnLine1, connecting, false},
        {OnLine1, connected, false},
        {OnLine1, memory, false},
        {OffLine1, connected, true},
        {OffLine1, memory, false},
        {USBDevice1, ready, true},
        {USBDevice1, memory, false},
        {MCAClearQuick1, memory, false},
        {BinaryRead1, ui::WindowState{}, false},
        {BinaryRead1, memory, true},
        {PlotData1, ready, false},
        {PlotData1, plotwerk, true},
        {PlotData21, plotwerk, false},
        {Printmen, plotwerk, true},
        {Clipboard1AllRoi, connected, false},
        {Exit1, ui::WindowState{}, true},
        // The Print submenu without the plot program: its items other than the plot data
        // follow their own rows.
        {Printmen, ready, true},
        // Nothing that pauses and resumes the display runs before start-up has ended.
        {HelpCall, ui::WindowState{}, false},
        {HelpCall, ready, true},
        {Sethelppath1, ui::WindowState{}, false},
        {N6, ui::WindowState{}, false},
        {N6, ready, true},
        {MCAClear1, ui::WindowState{}, false},
        {Button17, ui::WindowState{}, false},
        {Button17, ready, true},
        // While a connect attempt is under way, no setup dialog that it would race with.
        {USBDevice1, connecting, false},
        {SetupMCA1, connecting, false},
        {SetupADC1, connecting, false},
        {RefInterval1, connecting, false},
        {Jobcon1, connecting, false},
        {RefInterval1, ready, true},
        {Jobcon1, ready, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ui::commandName(c.id));
        EXPECT_EQ(table.enabledBy(row(c.id), c.state), c.enabled);
    }
    // Applied to the window: the item and its pop-up twin, and submenus as a whole.
    table.apply(plotwerk);
    EXPECT_TRUE(table.action(PlotData1)->isEnabled());
    EXPECT_TRUE(table.menu(Printmen)->menuAction()->isEnabled());
    EXPECT_TRUE(table.twinAction(MCA2)->isEnabled());                 // MCA4
    EXPECT_TRUE(table.twinMenu(Overlap1)->menuAction()->isEnabled()); // OverLap2
    table.apply(ui::WindowState{});
    EXPECT_FALSE(table.twinAction(MCA2)->isEnabled());
    EXPECT_FALSE(table.control(Button1)->isEnabled());
}

// A command is named by its id: a name string, a number or a misspelt id does not bind. (A
// misspelt id, CommandId::Exitt1, is not an enumerator: it does not compile.)
template <class Name>
concept Bindable = requires(ui::CommandTable& t, Name n) {
    t.bind(n, [] {});
};
static_assert(Bindable<CommandId>);
static_assert(!Bindable<const char*>);
static_assert(!Bindable<QString>);
static_assert(!Bindable<int>);

TEST(CommandTable, TheMainTableHasARowForEveryIdAndAnIdForEveryRow) {
    const auto rows = ui::mainWindowRows();
    const ui::RowsFault fault = ui::checkRows(rows);
    EXPECT_EQ(fault.what, nullptr) << fault.what << " at row " << fault.row << ": "
                                   << (ui::commandName(fault.id) ? ui::commandName(fault.id) : "-");
    // Each id's name is its row's object name, and no two rows share an object name.
    std::set<std::string> names;
    for (const CommandRow& row : rows) {
        if (row.kind == RowKind::Separator) continue;
        ASSERT_NE(row.name(), nullptr);
        EXPECT_TRUE(names.insert(row.name()).second) << row.name();
        if (row.twin) EXPECT_TRUE(names.insert(row.twin).second) << row.twin;
    }
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                            [](const CommandRow& r) { return r.kind != RowKind::Separator; }),
              static_cast<long>(ui::kCommandIdCount));
}

TEST(CommandTable, ANameLooksUpItsIdAndNothingElseDoes) {
    // Every id back from its name, so a name taken from outside (the desktop's file, a peer)
    // reaches the command it names.
    for (std::size_t i = 0; i < ui::kCommandIdCount; ++i) {
        const auto id = static_cast<CommandId>(i);
        EXPECT_EQ(ui::commandId(ui::commandName(id)), id) << ui::commandName(id);
    }
    static_assert(ui::commandId("Import1") == CommandId::Import1);
    // Near misses name no command: object names are matched whole and with their case.
    for (const char* other : {"", "Import", "Import12", "import1", " Import1", "Import1 ",
                              "DispRchEdit\n", "NoSuchCommand"}) {
        EXPECT_EQ(ui::commandId(other), ui::kNoCommand) << other;
    }
    EXPECT_EQ(ui::commandId(std::string_view("Import1\0", 8)), ui::kNoCommand);
}

TEST(CommandTable, TheRowsCheckFindsEachKindOfFault) {
    // A table with every id once, built from the main one, then broken one way per case.
    std::vector<CommandRow> good(ui::mainWindowRows().begin(), ui::mainWindowRows().end());
    ASSERT_EQ(ui::checkRows(good).what, nullptr);
    auto at = [&](CommandId id) {
        return std::find_if(good.begin(), good.end(), [id](const CommandRow& r) {
            return r.kind != RowKind::Separator && r.id == id;
        });
    };
    struct Case {
        const char* what;
        std::function<void(std::vector<CommandRow>&)> breakIt;
        CommandId id;
    } cases[] = {
        {"an id on two rows",
         [&](std::vector<CommandRow>& rows) { rows.push_back(*at(CommandId::Exit1)); },
         CommandId::Exit1},
        {"an id without a row",
         [&](std::vector<CommandRow>& rows) {
             rows.erase(rows.begin() + (at(CommandId::N6) - good.begin()));
         },
         CommandId::N6},
        {"a row without an id",
         [&](std::vector<CommandRow>& rows) {
             rows.push_back({RowKind::Item, ui::kNoCommand, "FIleF1", "Nameless"});
         },
         ui::kNoCommand},
        {"a separator with an id",
         [&](std::vector<CommandRow>& rows) {
             rows.push_back({RowKind::Separator, CommandId::Exit1, "FIleF1"});
         },
         CommandId::Exit1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CommandRow> rows = good;
        c.breakIt(rows);
        const ui::RowsFault fault = ui::checkRows(rows);
        ASSERT_NE(fault.what, nullptr);
        EXPECT_EQ(std::string(fault.what), c.what);
        EXPECT_EQ(fault.id, c.id);
    }
}

TEST(CommandTable, AnIdWithoutARowInTheTableBindsNothing) {
    testutil::widgetApp();
    // A table of the File menu alone: its rows bind, the other ids have no row and bind nothing.
    const CommandRow rows[] = {
        {RowKind::Menu, CommandId::FIleF1, nullptr, "&File"},
        {RowKind::Item, CommandId::Exit1, "FIleF1", "E&xit"},
        {RowKind::Separator, ui::kNoCommand, "FIleF1"},
    };
    QMainWindow window;
    ui::CommandTable table(rows);
    table.build(window);
    int exits = 0;
    EXPECT_TRUE(table.bind(CommandId::Exit1, [&] { ++exits; }));
    EXPECT_FALSE(table.bind(CommandId::MCAStart1, [] {}));
    EXPECT_FALSE(table.bind(CommandId::FIleF1, [] {})); // a menu runs nothing
    EXPECT_FALSE(table.hasHandler(CommandId::MCAStart1));
    EXPECT_EQ(table.action(CommandId::MCAStart1), nullptr);
    EXPECT_EQ(table.row(CommandId::MCAStart1), nullptr);
    table.action(CommandId::Exit1)->trigger();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(window.findChild<QAction*>(QStringLiteral("Exit1")), table.action(CommandId::Exit1));
}
