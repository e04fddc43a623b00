// SPDX-License-Identifier: Apache-2.0
#include "common/date_time.h"

#include "common/status_record.h"

#include <ctime>
#include <mutex>

namespace mca {

namespace {
std::mutex clockMutex;
std::function<LocalDateTime()> testClock;
} // namespace

LocalDateTime currentDateTime() {
    {
        std::lock_guard lock(clockMutex);
        if (testClock) return testClock();
    }
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return LocalDateTime{
        static_cast<int16_t>(tm.tm_year + 1900), static_cast<int16_t>(tm.tm_mon + 1),
        static_cast<int16_t>(tm.tm_mday),        static_cast<int16_t>(tm.tm_hour),
        static_cast<int16_t>(tm.tm_min),         static_cast<int16_t>(tm.tm_sec)};
}

void setClockForTesting(std::function<LocalDateTime()> clock) {
    std::lock_guard lock(clockMutex);
    testClock = std::move(clock);
}

std::string dateTimeText(const LocalDateTime& t) {
    return std::to_string(t.year) + "/" + std::to_string(t.month) + "/" + std::to_string(t.day) +
           " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
           std::to_string(t.second);
}

void stampStartTime(McaStatus& r, const LocalDateTime& t) {
    r.startYear = t.year;
    r.startMonth = t.month;
    r.startDay = t.day;
    r.startHour = t.hour;
    r.startMinute = t.minute;
    r.startSecond = t.second;
}

} // namespace mca
