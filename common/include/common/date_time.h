// SPDX-License-Identifier: Apache-2.0
// Local date and time as the records store them, read through one replaceable clock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mca {

struct LocalDateTime {
    int16_t year = 0; // four digits
    int16_t month = 0;
    int16_t day = 0;
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
};

// The wall clock of the programs. Tests replace it; an empty function restores the system clock.
LocalDateTime currentDateTime();
void setClockForTesting(std::function<LocalDateTime()> clock);

// "year/month/day hour:minute:second", numbers without leading zeros.
std::string dateTimeText(const LocalDateTime& t);

struct McaStatus;
// Stores the date and time into the start fields of a record (the reserved field between the
// date and the time is not touched).
void stampStartTime(McaStatus& record, const LocalDateTime& t);

} // namespace mca
