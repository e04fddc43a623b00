// SPDX-License-Identifier: Apache-2.0
// The main window's commands as one table: a row per menu, item, separator, pop-up menu and
// command button, with its command id (spelt as the object name its object carries), its place
// (the parent menu, or the panel and geometry of a button), its built-in caption, its pop-up twin
// and its enable policy. The window's menus and command buttons are built from the rows; each
// part of the window binds its handlers to rows by command id, and one function sets every row's
// enabled state from the window's state. The language file's captions and hints reach the same
// objects by their object names.
#pragma once

#include "ui/commands/command_ids.h"

#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QWidget;

namespace spektola::ui {

enum class RowKind {
    Menu,      // a menu of the menu bar
    Submenu,   // a submenu; its menu action is named name + "Item"
    Popup,     // a pop-up menu of the window (not in the menu bar)
    Item,      // a menu item
    Separator, // a separator line in `parent`
    Control,   // a control of the window (radio button, list, edit box) built with the layout
    Button,    // a push button that the table builds in the panel `parent` at `place`
};

// Conditions that must all hold for a row to be enabled.
enum EnablePolicy : unsigned {
    kAlways = 0,
    kAfterStartup = 1u << 0,  // start-up has finished
    kPlotReady = 1u << 1,     // the plot has been set up (at the end of start-up)
    kConnected = 1u << 2,     // the module is connected
    kOffline = 1u << 3,       // the module is neither connected nor connecting
    kNotConnecting = 1u << 4, // no connect attempt is under way
    kModuleShown = 1u << 5,   // the module's slot is shown (off while a memory slot is shown)
    kNoJob = 1u << 6,         // off while a job runs
    kProgram = 1u << 7,       // one of the row's external programs was found
    kNever = 1u << 8,         // no behaviour in this program (kept for its place and texts)
};

enum RowFlags : unsigned {
    kCheckable = 1u << 0,
    kChecked = 1u << 1,
    kHidden = 1u << 2,
    kNoFocus = 1u << 3, // a button that never takes the keyboard focus
};

// Where a button row's button sits in its panel, and its tag (the command number its handler
// reads; -1 for none).
struct ButtonPlace {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int tag = -1;
};

struct CommandRow {
    RowKind kind;
    CommandId id;       // kNoCommand for separators; the object's name is commandName(id)
    const char* parent; // parent menu's object name; nullptr for menus, pop-ups and controls
    const char* caption = "";
    unsigned policy = kAlways;
    unsigned flags = 0;
    // The row's twin in a pop-up menu (same handler, same policy) and the twin's parent.
    const char* twin = nullptr;
    const char* twinParent = nullptr;
    // kProgram: the programs, separated by "|", any of which enables the row.
    const char* programs = nullptr;
    const char* statusTip = nullptr;
    ButtonPlace place{};

    const char* name() const { return commandName(id); }
};

// A fault of a table's rows: the first row, or id, that breaks the rule that every row but a
// separator has an id of its own, a separator none, and every id has its row.
struct RowsFault {
    const char* what = nullptr; // nullptr: no fault
    CommandId id = kNoCommand;
    std::size_t row = 0;
};

constexpr RowsFault checkRows(std::span<const CommandRow> rows) {
    std::array<bool, kCommandIdCount> seen{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CommandRow& row = rows[i];
        if (row.kind == RowKind::Separator) {
            if (row.id != kNoCommand) return {"a separator with an id", row.id, i};
            continue;
        }
        if (!isCommand(row.id)) return {"a row without an id", row.id, i};
        if (seen[commandIndex(row.id)]) return {"an id on two rows", row.id, i};
        seen[commandIndex(row.id)] = true;
    }
    for (std::size_t k = 0; k < kCommandIdCount; ++k)
        if (!seen[k]) return {"an id without a row", static_cast<CommandId>(k), rows.size()};
    return {};
}

std::span<const CommandRow> mainWindowRows();

// What the enable policies are evaluated against.
struct WindowState {
    bool startupFinished = false;
    bool plotReady = false;
    bool connected = false;
    bool connecting = false;
    bool moduleShown = true;
    bool jobRunning = false;
    std::set<QString> programs; // external programs found at start-up
};

class CommandTable : public QObject {
    Q_OBJECT
public:
    explicit CommandTable(std::span<const CommandRow> rows, QObject* parent = nullptr);

    // Creates the menus, items and pop-ups of the rows in `window`, and the button rows' buttons
    // in their panels (found by object name in `window`; the layout's controls are the window's).
    void build(QMainWindow& window);

    // The item, menu or control of a row; nullptr if none.
    QAction* action(CommandId id) const;
    QMenu* menu(CommandId id) const;
    QWidget* control(CommandId id) const;
    // The row's twin in a pop-up menu; nullptr if it has none.
    QAction* twinAction(CommandId id) const;
    QMenu* twinMenu(CommandId id) const;

    // Runs `handler` when the row's item or its twin is triggered, or its control clicked. A
    // command is named by its id only: a misspelt command does not compile. Returns false (and
    // binds nothing) when this table has no row of the id or the row has no object.
    bool bind(CommandId id, std::function<void()> handler);
    bool hasHandler(CommandId id) const { return isCommand(id) && handled_[commandIndex(id)]; }

    // Sets every row's enabled state from its policy: the one writer of enabled states of the
    // rows (a control's own state beyond its row, such as the ADC panel, is its owner's).
    void apply(const WindowState& state);
    bool enabledBy(const CommandRow& row, const WindowState& state) const;

    std::span<const CommandRow> rows() const { return rows_; }
    // The row of `id` in this table; nullptr if it has none.
    const CommandRow* row(CommandId id) const;

private:
    QMenu* menuNamed(const char* name) const;

    std::span<const CommandRow> rows_;
    QMainWindow* window_ = nullptr;
    std::map<QString, QMenu*> menus_; // every menu by object name: the rows' parents
    std::array<const CommandRow*, kCommandIdCount> rowOf_{};
    std::array<QObject*, kCommandIdCount> objects_{};
    std::array<QObject*, kCommandIdCount> twins_{};
    std::array<bool, kCommandIdCount> handled_{};
};

} // namespace spektola::ui
