// SPDX-License-Identifier: Apache-2.0
// tessmux-emulate: an Open Gamma Detector on a pseudo-terminal, for tests and demonstrations.
// Its events come from the simulated module's physics (sources, detector, rates, seed), so a test
// that reads the port through the real termios path knows the truth: the emulator keeps the
// histogram of the events whose lines it handed to the port in full, and counts those it lost
// (faults, an unplug) apart. Like the real device, whose writes to the USB port wait while the
// host does not read, it never drops a line at the port: while its transmit buffer is full it
// waits, and the events of that time are not detected at all (counted as missed, never sent).
//
// Commands on standard input, one per line (each answered "ok" or "error: ..." on stdout):
//   garbage N      N lines of random bytes among the data lines
//   corrupt N      the next N data lines lose their end in transit (their events are lost)
//   stall S        the device hangs for S seconds: no output, no counting, no answers
//   slow S         the device answers commands S seconds late (0 = at once)
//   unplug         the cable is pulled: the port goes away, the device loses power
//   replug         the device comes back (a new port behind the same link), freshly powered
//   truth FILE     writes the true histogram and the counters to FILE
//   rate CPS       changes the source's detected rate
//   quit
#include "common/program_info.h"
#include "tessmux/config.h"
#include "tessmux/model.h"
#include "tessmux/rng.h"
#include "tessmux/state.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace tessmux;

constexpr int kChannels = 4096;

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Options {
    std::string link;
    std::string truth;
    ModuleSettings settings;
    std::string out = "disable";
    std::string firmware = "4.2.0";
    size_t tx_buffer = 64 * 1024; // the device's transmit buffer: full, the device waits
    double baud = 0;              // 0: as fast as the port takes it (USB ignores the baud rate)
    double line_ms = 10;          // the device ends an events line at least this often
};

struct PendingLine {
    std::string bytes;
    size_t written = 0;
    std::vector<uint16_t> heights; // counted as sent when the whole line is written
};

class Emulator {
public:
    explicit Emulator(Options o) : opt_(std::move(o)) {
        state_ = std::make_unique<StateFile>();
        std::memset(state_.get(), 0, sizeof *state_);
        state_init(*state_, "0000", opt_.settings, opt_.settings.seed.value_or(1));
        state_->lld = 0;
        state_->uld = 4095;
        rng_ = rng_seed(opt_.settings.seed.value_or(1) ^ 0x5eed5eedULL);
        response_ = response_for(*state_);
        truth_.assign(kChannels, 0);
        device_.assign(kChannels, 0);
    }

    bool plug(std::string& error) {
        int m = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m < 0 || grantpt(m) < 0 || unlockpt(m) < 0) {
            error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
            if (m >= 0) ::close(m);
            return false;
        }
        const char* name = ptsname(m);
        // Raw from the start: a cooked line discipline would echo the device's output back to it.
        int s = ::open(name, O_RDWR | O_NOCTTY);
        termios t{};
        if (s < 0 || tcgetattr(s, &t) < 0) {
            error = std::string("cannot open ") + name + ": " + std::strerror(errno);
            ::close(m);
            if (s >= 0) ::close(s);
            return false;
        }
        cfmakeraw(&t);
        cfsetispeed(&t, B115200);
        cfsetospeed(&t, B115200);
        tcsetattr(s, TCSANOW, &t);
        ::close(s);
        master_ = m;
        slave_name_ = name;
        if (!opt_.link.empty()) {
            std::string tmp = opt_.link + ".new";
            ::unlink(tmp.c_str());
            if (symlink(name, tmp.c_str()) < 0 || rename(tmp.c_str(), opt_.link.c_str()) < 0) {
                error = "cannot make the link " + opt_.link + ": " + std::strerror(errno);
                return false;
            }
        }
        // A freshly powered device: empty histogram, output as configured at start.
        std::fill(device_.begin(), device_.end(), 0);
        out_ = opt_.out;
        rx_.clear();
        last_ns_ = now_ns();
        last_spectrum_ns_ = last_ns_;
        return true;
    }

    void unplug() {
        if (master_ < 0) return;
        for (auto& l : pending_) lost_unplug_ += l.heights.size();
        pending_.clear();
        pending_bytes_ = 0;
        line_.clear();
        lost_unplug_ += line_heights_.size();
        line_heights_.clear();
        ::close(master_);
        master_ = -1;
        if (!opt_.link.empty()) ::unlink(opt_.link.c_str());
    }

    int run() {
        std::string error;
        if (!plug(error)) {
            std::fprintf(stderr, "tessmux-emulate: %s\n", error.c_str());
            return 1;
        }
        std::printf("port %s\n", slave_name_.c_str());
        std::fflush(stdout);
        std::string input;
        for (;;) {
            pollfd fds[2] = {{0, POLLIN, 0}, {master_, short(POLLIN), 0}};
            if (master_ >= 0 && !pending_.empty() && !stalled()) fds[1].events |= POLLOUT;
            int n = ::poll(fds, master_ >= 0 ? 2 : 1, 2);
            if (n < 0 && errno != EINTR) return 1;
            if (fds[0].revents & (POLLIN | POLLHUP)) {
                char buf[512];
                ssize_t r = ::read(0, buf, sizeof buf);
                if (r <= 0) break; // the controlling test has gone: so does the device
                input.append(buf, size_t(r));
                size_t nl;
                while ((nl = input.find('\n')) != std::string::npos) {
                    std::string cmd = input.substr(0, nl);
                    input.erase(0, nl + 1);
                    if (!control(cmd)) {
                        finish();
                        return 0;
                    }
                }
            }
            if (master_ >= 0 && (fds[1].revents & POLLIN)) read_host();
            tick();
            flush();
        }
        finish();
        return 0;
    }

private:
    bool stalled() const { return now_ns() < stall_until_; }

    void finish() {
        if (!opt_.truth.empty()) write_truth(opt_.truth);
        unplug();
    }

    bool control(const std::string& line) {
        char word[32] = {};
        char arg[4096] = {};
        int n = std::sscanf(line.c_str(), "%31s %4095[^\n]", word, arg);
        if (n < 1) return true;
        std::string w = word;
        double v = std::atof(arg);
        std::string reply = "ok";
        if (w == "quit") {
            std::printf("ok\n");
            std::fflush(stdout);
            return false;
        } else if (w == "garbage") {
            garbage_left_ += std::max(0, std::atoi(arg));
        } else if (w == "corrupt") {
            corrupt_left_ += std::max(0, std::atoi(arg));
        } else if (w == "stall") {
            stall_until_ = now_ns() + int64_t(v * 1e9);
        } else if (w == "slow") {
            slow_ns_ = int64_t(v * 1e9);
        } else if (w == "unplug") {
            unplug();
        } else if (w == "replug") {
            std::string error;
            if (master_ < 0 && !plug(error)) reply = "error: " + error;
        } else if (w == "truth") {
            if (!write_truth(arg)) reply = std::string("error: cannot write ") + arg;
        } else if (w == "rate") {
            state_->rate_cps = v;
            response_ = response_for(*state_);
        } else {
            reply = "error: unknown command " + w;
        }
        std::printf("%s\n", reply.c_str());
        std::fflush(stdout);
        return true;
    }

    bool write_truth(const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return false;
        unsigned long long sent = 0;
        for (auto c : truth_) sent += c;
        std::fprintf(f,
                     "events_sent %llu\nevents_lost_corrupt %llu\nevents_missed_waiting %llu\n"
                     "events_lost_unplug %llu\ngarbage_lines %llu\ncorrupt_lines %llu\n"
                     "waiting_ms %llu\n",
                     sent, (unsigned long long)lost_corrupt_, (unsigned long long)missed_waiting_,
                     (unsigned long long)lost_unplug_, (unsigned long long)garbage_lines_,
                     (unsigned long long)corrupt_lines_,
                     (unsigned long long)(waiting_ns_ / 1000000));
        std::fprintf(f, "counts");
        for (auto c : truth_) std::fprintf(f, " %llu", (unsigned long long)c);
        std::fprintf(f, "\ndevice");
        for (auto c : device_) std::fprintf(f, " %llu", (unsigned long long)c);
        std::fprintf(f, "\n");
        return std::fclose(f) == 0;
    }

    void read_host() {
        char buf[256];
        for (;;) {
            ssize_t r = ::read(master_, buf, sizeof buf);
            if (r <= 0) break;
            rx_.append(buf, size_t(r));
            if (rx_.size() > 4096) rx_.erase(0, rx_.size() - 4096);
        }
        size_t nl;
        while ((nl = rx_.find_first_of("\r\n")) != std::string::npos) {
            std::string cmd = rx_.substr(0, nl);
            rx_.erase(0, nl + 1);
            if (!cmd.empty()) commands_.push_back({now_ns() + slow_ns_, cmd});
        }
    }

    void answer(const std::string& cmd) {
        if (cmd == "read info") {
            queue_text("=========================\n-- Open Gamma Detector --\n"
                       "Emulated by tessmux-emulate\nFirmware Version: " +
                       opt_.firmware + "\n=========================\n");
        } else if (cmd == "read spectrum") {
            queue_text(spectrum_line());
        } else if (cmd == "reset spectrum") {
            std::fill(device_.begin(), device_.end(), 0);
            queue_text("Reset spectrum.\n");
        } else if (cmd.rfind("set out ", 0) == 0) {
            std::string mode = cmd.substr(8);
            if (mode == "events" || mode == "spectrum" || mode == "disable") {
                end_events_line();
                out_ = mode;
                queue_text("Set out mode to " + mode + ".\n");
            } else {
                queue_text("Invalid input.\n");
            }
        } else {
            queue_text("Unknown command.\n");
        }
    }

    std::string spectrum_line() const {
        std::string s;
        s.reserve(kChannels * 3);
        for (auto c : device_) s += std::to_string(c) + ";";
        return s + "\n";
    }

    // The transmit buffer is full: the device's next write waits for the host.
    bool waiting() const { return pending_bytes_ >= opt_.tx_buffer; }

    void queue_text(std::string text) {
        pending_bytes_ += text.size();
        pending_.push_back({std::move(text), 0, {}});
    }

    void end_events_line() {
        if (line_heights_.empty()) return;
        line_ += '\n';
        PendingLine l{std::move(line_), 0, std::move(line_heights_)};
        line_.clear();
        line_heights_.clear();
        if (corrupt_left_ > 0) {
            --corrupt_left_;
            ++corrupt_lines_;
            lost_corrupt_ += l.heights.size();
            l.heights.clear();
            // The end of the line lost in transit: a digit and everything after it.
            l.bytes.resize(l.bytes.size() > 3 ? l.bytes.size() - 3 : 0);
            l.bytes += '\n';
        }
        pending_bytes_ += l.bytes.size();
        pending_.push_back(std::move(l));
    }

    void tick() {
        const int64_t now = now_ns();
        const int64_t dt = now - last_ns_;
        last_ns_ = now;
        if (master_ < 0 || stalled()) return;
        const double rate = response_->total_rate * (1.0 - dead_fraction(*state_, *response_));
        uint64_t n = rng_poisson(rng_, rate * double(dt) * 1e-9);
        if (waiting()) {
            // Inside a write that waits for the host: no command is answered, nothing printed,
            // and no event detected meanwhile.
            missed_waiting_ += n;
            waiting_ns_ += dt;
            return;
        }
        while (!commands_.empty() && commands_.front().first <= now) {
            answer(commands_.front().second);
            commands_.pop_front();
        }
        for (uint64_t i = 0; i < n; ++i) {
            if (waiting()) {
                // The port took no more: the rest of this time is spent waiting in the write.
                missed_waiting_ += n - i;
                break;
            }
            int h = response_->sample(kChannels, rng_);
            if (device_[h] < UINT32_MAX) ++device_[h];
            if (out_ == "events") {
                line_ += std::to_string(h);
                line_ += ';';
                line_heights_.push_back(uint16_t(h));
                // The device's event buffer holds 64 events: full, its line goes out.
                if (line_heights_.size() >= 64) {
                    end_events_line();
                    line_start_ns_ = now;
                }
            }
        }
        if (out_ == "events" &&
            (now - line_start_ns_ >= int64_t(opt_.line_ms * 1e6) || line_heights_.size() >= 64)) {
            end_events_line();
            line_start_ns_ = now;
        }
        if (out_ == "spectrum" && now - last_spectrum_ns_ >= 1000000000) {
            last_spectrum_ns_ = now;
            queue_text(spectrum_line());
        }
        while (garbage_left_ > 0) {
            --garbage_left_;
            ++garbage_lines_;
            std::string g;
            int len = 1 + int(rng_next(rng_) % 40);
            for (int i = 0; i < len; ++i) {
                char c = char(rng_next(rng_) & 0xff);
                g += c == '\n' ? '\x01' : c;
            }
            queue_text(g + "\n");
        }
    }

    void flush() {
        if (master_ < 0 || stalled()) return;
        int64_t budget = INT64_MAX;
        if (opt_.baud > 0) {
            const int64_t now = now_ns();
            budget_bytes_ += double(now - baud_ns_) * 1e-9 * opt_.baud / 10.0;
            baud_ns_ = now;
            budget_bytes_ = std::min(budget_bytes_, opt_.baud / 10.0 * 0.05);
            budget = int64_t(budget_bytes_);
        }
        while (!pending_.empty() && budget > 0) {
            PendingLine& l = pending_.front();
            size_t want = std::min<size_t>(l.bytes.size() - l.written, size_t(budget));
            ssize_t w = ::write(master_, l.bytes.data() + l.written, want);
            if (w <= 0) break; // the port's buffer is full: the host is not reading
            l.written += size_t(w);
            pending_bytes_ -= size_t(w);
            if (opt_.baud > 0) budget_bytes_ -= double(w), budget -= w;
            if (l.written < l.bytes.size()) break;
            for (auto h : l.heights) ++truth_[h];
            pending_.pop_front();
        }
    }

    Options opt_;
    std::unique_ptr<StateFile> state_;
    std::shared_ptr<const Response> response_;
    RngState rng_{};
    int master_ = -1;
    std::string slave_name_;
    std::string out_;
    std::string rx_;
    std::deque<std::pair<int64_t, std::string>> commands_;
    std::deque<PendingLine> pending_;
    size_t pending_bytes_ = 0;
    std::string line_;
    std::vector<uint16_t> line_heights_;
    int64_t line_start_ns_ = 0;
    int64_t last_ns_ = 0, last_spectrum_ns_ = 0;
    int64_t stall_until_ = 0, slow_ns_ = 0;
    double budget_bytes_ = 0;
    int64_t baud_ns_ = 0;
    int garbage_left_ = 0, corrupt_left_ = 0;
    std::vector<uint64_t> truth_;
    std::vector<uint32_t> device_;
    uint64_t lost_corrupt_ = 0, missed_waiting_ = 0, lost_unplug_ = 0;
    int64_t waiting_ns_ = 0;
    uint64_t garbage_lines_ = 0, corrupt_lines_ = 0;
};

constexpr const char* kUsage =
    "usage: tessmux-emulate [--link PATH] [--truth FILE] [--source SPEC] [--rate CPS]\n"
    "         [--background CPS] [--detector nai|hpge] [--dead-time-us US] [--seed N]\n"
    "         [--out disable|events|spectrum] [--baud B] [--tx-buffer BYTES]\n"
    "An Open Gamma Detector on a pseudo-terminal; faults and the truth through commands on\n"
    "standard input (garbage N, corrupt N, stall S, slow S, unplug, replug, truth FILE, rate CPS,\n"
    "quit).\n";

int usage(const char* why) {
    if (why) std::fprintf(stderr, "tessmux-emulate: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (mca::answeredHelpOrVersion(argc, argv, "tessmux-emulate", kUsage)) return 0;
    std::signal(SIGPIPE, SIG_IGN);
    Options o;
    o.settings.seed = 1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage(("missing value after " + a).c_str());
        std::string v = argv[++i];
        double d = 0;
        uint64_t u = 0;
        std::string error;
        if (a == "--link") {
            o.link = v;
        } else if (a == "--truth") {
            o.truth = v;
        } else if (a == "--source") {
            if (!parse_source(v, o.settings.source, error)) return usage(error.c_str());
        } else if (a == "--rate") {
            if (!parse_double(v, d) || d < 0 || d > 1e7) return usage("--rate needs 0..1e7");
            o.settings.rate_cps = d;
        } else if (a == "--background") {
            if (!parse_double(v, d) || d < 0 || d > 1e6) return usage("--background needs 0..1e6");
            o.settings.background_cps = d;
        } else if (a == "--detector") {
            if (v != "nai" && v != "hpge") return usage("--detector is nai or hpge");
            o.settings.detector = v == "nai" ? Detector::NaI : Detector::HPGe;
        } else if (a == "--dead-time-us") {
            if (!parse_double(v, d) || d < 0 || d > 1000)
                return usage("--dead-time-us needs 0..1000");
            o.settings.dead_time_us = d;
        } else if (a == "--seed") {
            if (!parse_u64(v, u)) return usage("--seed needs an unsigned integer");
            o.settings.seed = u;
        } else if (a == "--out") {
            if (v != "disable" && v != "events" && v != "spectrum")
                return usage("--out is disable, events or spectrum");
            o.out = v;
        } else if (a == "--baud") {
            if (!parse_double(v, d) || d < 0 || d > 1e8) return usage("--baud needs 0..1e8");
            o.baud = d;
        } else if (a == "--tx-buffer") {
            if (!parse_u64(v, u) || u < 64 || u > (64u << 20))
                return usage("--tx-buffer needs 64..67108864 bytes");
            o.tx_buffer = size_t(u);
        } else {
            return usage(("unknown option " + a).c_str());
        }
    }
    return Emulator(std::move(o)).run();
}
