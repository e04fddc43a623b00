// SPDX-License-Identifier: Apache-2.0
// "Sound-card input": the setup of a sound-card module (a detector's pulses sampled by a sound
// card's line input) with a live view of its pulses, shared by Spektola's and Polymon's module
// setup. The pulse view draws the last pulses over each other, the learned mean pulse, the
// trigger level and where the last channel lies, so that threshold and gain can be set by eye;
// the counters say what the pulse processor did with the pulses.
#pragma once

#include "tessmux/tessmux_audio.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QTimer;

namespace widgets {

// Whether the module of this handle is a sound card (it answers a pulse view).
bool isSoundCardModule(int16_t handle);

// The small oscilloscope: pulses over the baseline in percent of full scale against the time
// from their trigger in µs.
class PulseScope : public QWidget {
public:
    explicit PulseScope(QWidget* parent = nullptr);
    void setView(const TessmuxAudioView& view);
    void clear();
    bool hasPulses() const;
    QSize sizeHint() const override { return {520, 300}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::unique_ptr<TessmuxAudioView> view_;
};

class AudioInputDialog : public QDialog {
public:
    // `handle` gives the module's handle whenever the dialog asks (a program may open the module
    // again while the dialog is shown); -1 while it is closed.
    AudioInputDialog(std::function<int16_t()> handle, const QString& serial,
                     QWidget* parent = nullptr);
    ~AudioInputDialog() override;

    // One view now (the dialog refreshes itself four times a second). False when the module gave
    // none (the dialog says why).
    bool refresh();
    // Sends the edited polarity, threshold, gain and shape tolerance to the module and keeps them
    // in its device file entry (a file that cannot take them is said; the module has them).
    // False when the module did not take them.
    bool apply();

    PulseScope* scope() const { return scope_; }
    QDoubleSpinBox* thresholdBox() const { return threshold_; }
    QDoubleSpinBox* gainBox() const { return gain_; }
    QDoubleSpinBox* toleranceBox() const { return tolerance_; }
    QComboBox* polarityBox() const { return polarity_; }

private:
    std::function<int16_t()> handle_;
    QString serial_;
    bool filled_ = false; // the edits hold the module's settings
    PulseScope* scope_;
    QLabel* device_;
    QLabel* rate_;
    QComboBox* polarity_;
    QDoubleSpinBox* threshold_;
    QDoubleSpinBox* gain_;
    QDoubleSpinBox* tolerance_;
    QLabel* counters_;
    QLabel* signal_;
    QLabel* message_;
    QPushButton* apply_;
    QTimer* timer_;
};

} // namespace widgets
