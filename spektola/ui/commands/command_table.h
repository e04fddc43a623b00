// The main window's commands as one table: a row per menu, item, separator, pop-up menu and
// command button, with its object name, its place (the parent menu, or the panel and geometry of
// a button), its built-in caption, its pop-up twin and its enable policy. The window's menus and
// command buttons are built from the rows; each part of the window binds its handlers to rows by
// object name, and one function sets every row's enabled state from the window's state. The
// language file's captions and hints reach the same objects by their names.
#pragma once

#include <QObject>
#include <QString>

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
    const char* name;   // object name; nullptr for separators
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
};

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

    // The item, menu or control of a row (its twin: by the twin's name); nullptr if none.
    QAction* action(const QString& name) const;
    QMenu* menu(const QString& name) const;
    QWidget* control(const QString& name) const;

    // Runs `handler` when the row's item or its twin is triggered, or its control clicked.
    // Returns false (and binds nothing) when the table has no such row or it has no object.
    bool bind(const char* name, std::function<void()> handler);
    bool hasHandler(const QString& name) const { return handled_.count(name) > 0; }

    // Sets every row's enabled state from its policy: the one writer of enabled states of the
    // rows (a control's own state beyond its row, such as the ADC panel, is its owner's).
    void apply(const WindowState& state);
    bool enabledBy(const CommandRow& row, const WindowState& state) const;

    std::span<const CommandRow> rows() const { return rows_; }

private:
    std::span<const CommandRow> rows_;
    QMainWindow* window_ = nullptr;
    std::map<QString, QAction*> actions_;
    std::map<QString, QMenu*> menus_;
    std::set<QString> handled_;
};

} // namespace spektola::ui
