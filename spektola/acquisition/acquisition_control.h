// SPDX-License-Identifier: Apache-2.0
// The main window's acquisition commands without the widgets: Connect (up to three attempts a
// second apart, on a timer), Disconnect, MCA control (start, stop, clear), Clear quick, Pause and
// Resume, and the display timer DispTimer with its tick. The window shows what this object
// reports through its signals and state.
#pragma once

#include "acq/recovery.h"
#include "acquisition/com_data.h"
#include "acquisition/language_file.h"
#include "acquisition/mca.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {
class Prompt;
}

namespace spektola {

enum McaControlType { kMcaStop = 1, kMcaClear = 2, kMcaStart = 3 };

// What one display tick shows: the current slot, and of slot 1 what one snapshot of the module
// holds.
struct TickView {
    QString startTime; // "%04d/%02d/%02d %02d:%02d:%02d" of the current slot
    bool connected = false;
    // The current slot's mode, MCS mode character, PHA memory size and stopped flag.
    int16_t mode = 0;
    char mcsMode = '0';
    int16_t memorySize = 0;
    int16_t stopped = 1;
    uint32_t elapsed = 0; // real time (PHA, stop mode 0) or live time
    uint32_t preset = 0;  // preset time (PHA) or preset sweeps (MCS)
    int32_t deadPercent = 0;
    // The module as the polling thread finds it (lost, held after a reset) and the errno of the
    // last failed checkpoint (0 when the last one was written).
    acq::ModuleState::Link link = acq::ModuleState::Link::Online;
    int checkpointError = 0;
    uint64_t poll = 0; // the poll of the snapshot shown (acq::ModuleSnapshot::poll)
};

class AcquisitionControl : public QObject {
    Q_OBJECT
public:
    AcquisitionControl(TComData& data, TMCA& mca, platform::Prompt& prompt,
                       const LanguageTexts& language, QObject* parent = nullptr);
    ~AcquisitionControl() override;

    QTimer dispTimer; // DispTimer
    // The display timer's period. A command's pause and resume keep its rhythm: the timer goes
    // on with what was left of the period since the last tick, so commands that come more often
    // than the period (a job stepping every 500 ms under a period of 1000 ms) do not hold the
    // display back.
    void setDisplayInterval(int ms);
    int displayInterval() const { return displayPeriod_; }

    bool connected() const { return connected_; }
    bool connecting() const { return connecting_; }
    // The last connect found the module open in another program (see acq::heldElsewhereText).
    bool heldElsewhere() const { return heldElsewhere_; }
    char onlineRequest() const { return onlineRequest_; }
    bool clearQuick() const { return clearQuick_; }
    // True once a polling thread was created since start-up (interval changes disconnect then).
    bool pollThreadCreated() const { return pollThreadCreated_; }
    const std::atomic<bool>& pollBusy() const { return data_.module.pollBusy; }
    // Whether the polling thread polls now (connected, not paused).
    bool polling() const;
    TMyThread* pollThread() const { return thread_.get(); }

    // Online: connects; `done` (optional) gets the result once the attempts are over.
    void online(std::function<void(bool)> done = {});
    // Offline.
    void offline();
    void connectDevice(std::function<void(bool)> done = {});
    void disconnectDevice();
    void mcaControl(int type);
    void setClearQuick(bool on);

    // Sets DispTimer's enabled state and the polling flag (the latter only while connected).
    // Pausing returns after a poll in progress has ended, so that the caller may then change
    // slot 1's record.
    void pause() { setRunning(false); }
    void resume() { setRunning(true); }
    void setRunning(bool on);
    // While held (the window's start-up), a resume leaves the display timer as it is.
    void holdDisplay(bool held) { displayHeld_ = held; }

    // One display tick (DispTimer calls it): takes the module's latest snapshot and shows it,
    // then asks for the plot to be drawn from the same snapshot. Never waits for a poll; true.
    bool tick();
    // The module's snapshot the window draws: the one the last tick took. Between ticks it
    // follows what the window thread changed (a snapshot of the same poll), never a newer poll:
    // the next tick shows that one, times and plot together.
    acq::Snapshot moduleSnapshot();
    const TickView& lastTick() const { return view_; }

    QString message(int index) const { return language_.message(index); }

    // The DLL loop count a connect hands to the library: the stored one, 16 when it is not above
    // 0 (the count the interval dialog shows for it).
    static int32_t loopCountToSend(int32_t stored) { return stored > 0 ? stored : 16; }

    // The recovery file of this module; while connected the polling thread writes checkpoints
    // there (none when empty).
    std::string recoveryPath;
    const acq::Checkpointer* checkpointer() const { return checkpoint_.get(); }
    // A normal exit: the module's checkpoint goes.
    void discardCheckpoint();

signals:
    void stateChanged(); // connected, connecting or online request changed
    void statusText(const QString& text);
    void busyCursor(bool on); // hourglass around each connect attempt
    void redrawRequested();   // the plot should be drawn again
    void progressReset();     // the preset bar goes back to 0
    void ticked(const TickView& view);
    void jobRunningChanged(bool running);
    // A lost module answers again (same serial); `reset` when its memory was lost meanwhile.
    void moduleReturned(bool reset);

private:
    void attempt();
    void finishConnect(bool ok);
    acq::Snapshot latestSnapshot();

    TComData& data_;
    TMCA& mca_;
    platform::Prompt& prompt_;
    const LanguageTexts& language_;
    std::unique_ptr<TMyThread> thread_;
    bool connected_ = false;
    bool connecting_ = false;
    bool heldElsewhere_ = false;
    bool pollThreadCreated_ = false;
    char onlineRequest_ = '0';
    bool clearQuick_ = false;
    bool lastJobRunning_ = false;

    // Connect in progress.
    int attempts_ = 0;
    bool timerWasEnabled_ = false;
    void startDisplayTimer();
    int displayPeriod_ = 800;
    QElapsedTimer sinceTick_;
    bool pausedWhileConnecting_ = false; // a command's pause not yet resumed
    bool displayHeld_ = false;
    std::string serial_;
    std::vector<std::function<void(bool)>> connectDone_;
    QTimer retryTimer_;
    TickView view_;
    acq::Snapshot shown_; // the snapshot of the last tick
    std::shared_ptr<acq::Checkpointer> checkpoint_;
    uint32_t seenReturns_ = 0;
};

} // namespace spektola
