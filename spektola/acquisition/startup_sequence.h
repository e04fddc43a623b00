// SPDX-License-Identifier: Apache-2.0
// StartupSequence: the program's start-up as one list of named steps run in order. A step gets a
// `next` function and calls it once when it is done, at once or later (after Infseed has ended,
// after a connect's last attempt); the sequence then runs the following step. Nothing waits on
// the window thread, and the window can ask which step is running.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace spektola {

class StartupSequence {
public:
    using Next = std::function<void()>;
    using Step = std::function<void(const Next& next)>;

    void add(const QString& name, Step step) { steps_.push_back({name, std::move(step)}); }
    // Runs the steps from the first; calling it again while running does nothing.
    void start() {
        if (started_) return;
        started_ = true;
        run(0);
    }
    bool finished() const { return started_ && current_ >= steps_.size(); }
    // The step under way (empty before the start and after the end).
    QString currentStep() const {
        return current_ < steps_.size() ? steps_[current_].name : QString();
    }

private:
    struct Named {
        QString name;
        Step step;
    };
    void run(std::size_t index) {
        current_ = index;
        if (index >= steps_.size()) return;
        // A step's `next` acts once: a second call (a callback run twice) is ignored.
        auto done = std::make_shared<bool>(false);
        steps_[index].step([this, index, done] {
            if (*done || current_ != index) return;
            *done = true;
            run(index + 1);
        });
    }

    std::vector<Named> steps_;
    std::size_t current_ = 0;
    bool started_ = false;
};

} // namespace spektola
