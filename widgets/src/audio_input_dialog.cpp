// SPDX-License-Identifier: Apache-2.0
#include "widgets/audio_input_dialog.h"

#include "acq/sound_card_entry.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace widgets {

bool isSoundCardModule(int16_t handle) {
    if (handle < 0) return false;
    auto view = std::make_unique<TessmuxAudioView>();
    return Tessmux_Audio_View(handle, view.get()) == 0;
}

// --- the pulse view ---------------------------------------------------------------------------

PulseScope::PulseScope(QWidget* parent) : QWidget(parent) {
    setObjectName("PulseScope");
    setMinimumSize(360, 220);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
}

void PulseScope::setView(const TessmuxAudioView& view) {
    if (!view_) view_ = std::make_unique<TessmuxAudioView>();
    *view_ = view;
    update();
}

void PulseScope::clear() {
    view_.reset();
    update();
}

bool PulseScope::hasPulses() const {
    return view_ && view_->trace_count > 0;
}

namespace {

QColor verdictColour(int verdict) {
    switch (verdict) {
    case TESSMUX_AUDIO_ACCEPTED:
        return QColor(40, 110, 200);
    case TESSMUX_AUDIO_PILEUP:
        return QColor(230, 130, 0);
    case TESSMUX_AUDIO_SHAPE:
        return QColor(150, 60, 170);
    default:
        return QColor(210, 30, 30);
    }
}

// A round step of the axis for about `ticks` ticks over `span`.
double niceStep(double span, int ticks) {
    const double raw = span / std::max(1, ticks);
    const double p = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (raw <= m * p) return m * p;
    return 10 * p;
}

} // namespace

void PulseScope::paintEvent(QPaintEvent*) {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const QRectF area(fm.horizontalAdvance("100.0 %") + 10, 8,
                      width() - fm.horizontalAdvance("100.0 %") - 20,
                      height() - 2 * fm.height() - 16);
    g.setPen(QColor(120, 120, 120));
    g.drawRect(area);
    if (!view_ || view_->rate <= 0) {
        g.drawText(area, Qt::AlignCenter, QStringLiteral("No pulses yet"));
        return;
    }
    const TessmuxAudioView& v = *view_;
    // Time axis: the longest trace (or the mean pulse), from pre_trigger samples before the
    // trigger.
    int length = v.mean_length;
    for (int i = 0; i < v.trace_count; ++i) length = std::max(length, v.traces[i].length);
    length = std::max(length, 16);
    const double us = 1e6 / v.rate;
    const double t0 = -v.pre_trigger * us, t1 = (length - 1 - v.pre_trigger) * us;
    // Height axis: the pulses, the trigger level and the last channel when near.
    double top = std::max(v.trigger_level * 1.5, 1.0);
    for (int i = 0; i < v.trace_count; ++i)
        for (int j = 0; j < v.traces[i].length; ++j)
            top = std::max(top, double(v.traces[i].samples[j]));
    const double lastChannel = v.gain > 0 ? 100.0 / v.gain : 100.0;
    if (lastChannel < top * 1.5) top = std::max(top, lastChannel);
    top *= 1.1;
    const double bottom = -top * 0.08;
    auto x = [&](double t) { return area.left() + (t - t0) / (t1 - t0) * area.width(); };
    auto y = [&](double h) {
        return area.bottom() - (h - bottom) / (top - bottom) * area.height();
    };

    // Grid and scales.
    g.setFont(font());
    const double hs = niceStep(top, 5);
    for (double h = 0; h <= top; h += hs) {
        g.setPen(QColor(225, 225, 225));
        g.drawLine(QPointF(area.left(), y(h)), QPointF(area.right(), y(h)));
        g.setPen(Qt::black);
        g.drawText(QRectF(0, y(h) - fm.height() / 2.0, area.left() - 4, fm.height()),
                   Qt::AlignRight | Qt::AlignVCenter, QString::number(h, 'g', 3) + " %");
    }
    const double ts = niceStep(t1 - t0, 6);
    for (double t = std::ceil(t0 / ts) * ts; t <= t1; t += ts) {
        g.setPen(QColor(225, 225, 225));
        g.drawLine(QPointF(x(t), area.top()), QPointF(x(t), area.bottom()));
        g.setPen(Qt::black);
        g.drawText(QRectF(x(t) - 40, area.bottom() + 2, 80, fm.height()), Qt::AlignCenter,
                   QString::number(std::abs(t) < ts / 100 ? 0.0 : t, 'g', 4));
    }
    g.drawText(QRectF(area.left(), area.bottom() + fm.height() + 2, area.width(), fm.height()),
               Qt::AlignCenter, QStringLiteral("\u00b5s from the trigger"));

    g.save();
    g.setClipRect(area);
    // The last pulses, oldest first and faintest.
    for (int i = 0; i < v.trace_count; ++i) {
        const auto& t = v.traces[i];
        if (t.length < 2) continue;
        QColor c = verdictColour(t.verdict);
        c.setAlpha(90 + 165 * (i + 1) / v.trace_count);
        QPainterPath path;
        for (int j = 0; j < t.length; ++j) {
            const QPointF p(x((j - v.pre_trigger) * us), y(t.samples[j]));
            j == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        g.setPen(QPen(c, 1.2));
        g.drawPath(path);
    }
    // The mean pulse at the mean height of the accepted pulses shown.
    double sum = 0;
    int n = 0;
    for (int i = 0; i < v.trace_count; ++i)
        if (v.traces[i].verdict == TESSMUX_AUDIO_ACCEPTED) {
            sum += v.traces[i].height;
            ++n;
        }
    if (v.mean_length > 1 && n > 0) {
        QPainterPath path;
        for (int j = 0; j < v.mean_length; ++j) {
            const QPointF p(x((j - v.pre_trigger) * us), y(v.mean[j] * sum / n));
            j == 0 ? path.moveTo(p) : path.lineTo(p);
        }
        g.setPen(QPen(Qt::black, 2.4));
        g.drawPath(path);
    }
    // Baseline, trigger level and the last channel.
    g.setPen(QPen(QColor(90, 90, 90), 1));
    g.drawLine(QPointF(area.left(), y(0)), QPointF(area.right(), y(0)));
    auto level = [&](double h, const QColor& c, const QString& text) {
        if (h <= bottom || h >= top) return;
        g.setPen(QPen(c, 1.5, Qt::DashLine));
        g.drawLine(QPointF(area.left(), y(h)), QPointF(area.right(), y(h)));
        g.drawText(QRectF(area.left() + 4, y(h) - fm.height() - 1, area.width() - 8, fm.height()),
                   Qt::AlignRight | Qt::AlignBottom, text);
    };
    level(v.trigger_level, QColor(0, 150, 60), QStringLiteral("trigger"));
    level(lastChannel, QColor(200, 0, 0), QStringLiteral("last channel (gain)"));
    g.restore();
}

// --- the dialog -------------------------------------------------------------------------------

namespace {

QDoubleSpinBox* spin(QWidget* parent, const char* name, double lo, double hi, double step,
                     int decimals, const QString& suffix = {}) {
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(lo, hi);
    box->setSingleStep(step);
    box->setDecimals(decimals);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    return box;
}

QString count(uint64_t n) {
    return QString::number(qulonglong(n));
}

} // namespace

AudioInputDialog::AudioInputDialog(std::function<int16_t()> handle, const QString& serial,
                                   QWidget* parent)
    : QDialog(parent), handle_(std::move(handle)), serial_(serial) {
    setObjectName("AudioInputDlg");
    setWindowTitle(QStringLiteral("Sound-card input"));
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    scope_ = new PulseScope(this);
    left->addWidget(scope_, 1);
    auto* legend = new QLabel(
        QStringLiteral("<span style='color:#286ec8'>accepted</span> · "
                       "<span style='color:#e68200'>pile-up</span> · "
                       "<span style='color:#963caa'>shape</span> · "
                       "<span style='color:#d21e1e'>clipped</span> · "
                       "<b>mean pulse</b> (learned, at the mean height of the accepted)"),
        this);
    legend->setWordWrap(true);
    left->addWidget(legend);
    top->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Module:"), new QLabel(serial, this));
    device_ = new QLabel(this);
    device_->setObjectName("DeviceLabel");
    rate_ = new QLabel(this);
    rate_->setObjectName("RateLabel");
    form->addRow(QStringLiteral("Device:"), device_);
    form->addRow(QStringLiteral("Rate:"), rate_);
    polarity_ = new QComboBox(this);
    polarity_->setObjectName("PolarityList");
    polarity_->addItems({QStringLiteral("Positive"), QStringLiteral("Negative")});
    threshold_ = spin(this, "ThresholdEdit", 0, 50, 0.1, 2, QStringLiteral(" %"));
    threshold_->setSpecialValueText(QStringLiteral("from the noise"));
    gain_ = spin(this, "GainEdit", 0.01, 100, 0.05, 3);
    tolerance_ = spin(this, "ShapeToleranceEdit", 0, 1, 0.01, 2);
    tolerance_->setSpecialValueText(QStringLiteral("off"));
    form->addRow(QStringLiteral("Polarity:"), polarity_);
    form->addRow(QStringLiteral("Threshold:"), threshold_);
    form->addRow(QStringLiteral("Gain:"), gain_);
    form->addRow(QStringLiteral("Shape tolerance:"), tolerance_);
    right->addLayout(form);
    auto* note = new QLabel(
        QStringLiteral("Apply sets the module and keeps the settings in its device file entry. "
                       "Device, rate and sample format are set in that entry and take effect "
                       "when the module is opened again."),
        this);
    note->setWordWrap(true);
    right->addWidget(note);
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    apply_->setObjectName("ApplyBtn");
    apply_->setAutoDefault(false);
    right->addWidget(apply_, 0, Qt::AlignLeft);
    signal_ = new QLabel(this);
    signal_->setObjectName("SignalLabel");
    signal_->setWordWrap(true);
    counters_ = new QLabel(this);
    counters_->setObjectName("CountersLabel");
    counters_->setWordWrap(true);
    message_ = new QLabel(this);
    message_->setObjectName("MessageLabel");
    message_->setWordWrap(true);
    message_->setStyleSheet(QStringLiteral("color: #b00000"));
    right->addWidget(signal_);
    right->addWidget(counters_);
    right->addWidget(message_);
    right->addStretch(1);
    auto* box = new QDialogButtonBox(this);
    box->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole)
        ->setObjectName("CloseBtn");
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    right->addWidget(box);
    auto* side = new QWidget(this);
    side->setLayout(right);
    side->setFixedWidth(300);
    top->addWidget(side);

    connect(apply_, &QPushButton::clicked, this, [this] { apply(); });
    timer_ = new QTimer(this);
    timer_->setInterval(250);
    connect(timer_, &QTimer::timeout, this, [this] { refresh(); });
    timer_->start();
    refresh();
}

AudioInputDialog::~AudioInputDialog() = default;

bool AudioInputDialog::refresh() {
    auto v = std::make_unique<TessmuxAudioView>();
    const int16_t h = handle_ ? handle_() : int16_t(-1);
    const int16_t r = h < 0 ? int16_t(TESSMUX_ERR_HANDLE) : Tessmux_Audio_View(h, v.get());
    if (r != 0) {
        message_->setText(r == TESSMUX_ERR_ARGUMENT
                              ? QStringLiteral("This module is not a sound card.")
                              : QStringLiteral("The module is not open."));
        apply_->setEnabled(false);
        return false;
    }
    apply_->setEnabled(true);
    if (!filled_) {
        polarity_->setCurrentIndex(v->negative ? 1 : 0);
        threshold_->setValue(v->threshold);
        gain_->setValue(v->gain);
        tolerance_->setValue(v->shape_tolerance);
        filled_ = true;
    }
    device_->setText(QString::fromUtf8(v->device));
    rate_->setText(
        QStringLiteral("%1 Hz, %2-bit, channel %3").arg(v->rate).arg(v->bits).arg(v->channel + 1));
    const double us = v->rate > 0 ? 1e6 / v->rate : 0;
    signal_->setText(v->settled
                         ? QStringLiteral("Baseline %1 %, noise %2 %, trigger %3 % of full scale; "
                                          "a pulse takes %4 \u00b5s; mean pulse from %5 pulses.")
                               .arg(v->baseline, 0, 'g', 3)
                               .arg(v->noise, 0, 'g', 2)
                               .arg(v->trigger_level, 0, 'g', 3)
                               .arg(v->width * us, 0, 'f', 0)
                               .arg(v->learned)
                         : QStringLiteral("Measuring the baseline and its noise..."));
    QString counters = QStringLiteral("Pulses accepted %1\nRejected: pile-up %2, shape %3, "
                                      "clipped %4\nOverruns %5")
                           .arg(count(v->accepted), count(v->pileup), count(v->shape),
                                count(v->clipped), count(v->overruns));
    if (v->unresolved >= 0)
        counters += QStringLiteral("\nSeen as one: %1 % of the accepted (%2 pulses/s; closer "
                                   "than %3 \u00b5s cannot be told apart)")
                        .arg(v->unresolved, 0, 'f', 1)
                        .arg(v->pulse_rate, 0, 'f', 0)
                        .arg(v->resolving_us, 0, 'f', 0);
    counters_->setText(counters);
    QString problem;
    if (!v->running)
        problem = QStringLiteral("The capture device is gone; these are the last "
                                 "counters seen.");
    else if (v->clipped > 0)
        problem = QStringLiteral("Pulses reach the input's limit (clipped): lower the signal "
                                 "(attenuator, input level).");
    const QString unresolved = QString::fromUtf8(v->unresolved_warning);
    if (!unresolved.isEmpty())
        problem += (problem.isEmpty() ? QString() : QStringLiteral("\n")) + unresolved;
    message_->setText(problem);
    scope_->setView(*v);
    return true;
}

bool AudioInputDialog::apply() {
    const int16_t h = handle_ ? handle_() : int16_t(-1);
    // The values as the device file holds them, so that the module opened again from the file
    // has exactly the settings it runs with now.
    auto kept = [](double v) { return QString::number(v, 'g', 6).toDouble(); };
    TessmuxAudioSettings s{};
    s.negative = polarity_->currentIndex() == 1 ? 1 : 0;
    s.threshold = kept(threshold_->value());
    s.gain = kept(gain_->value());
    s.shape_tolerance = kept(tolerance_->value());
    const int16_t r = h < 0 ? int16_t(TESSMUX_ERR_HANDLE) : Tessmux_Audio_Set(h, &s);
    if (r != 0) {
        message_->setText(QStringLiteral("The module did not take the settings (%1).").arg(r));
        return false;
    }
    std::string error;
    const bool stored = acq::storeSoundCardSettings(
        serial_.toStdString(), {s.negative != 0, s.threshold, s.gain, s.shape_tolerance}, error);
    refresh();
    message_->setText(stored ? QString()
                             : QStringLiteral("Applied to the running module, but not kept: %1")
                                   .arg(QString::fromStdString(error)));
    return true;
}

} // namespace widgets
