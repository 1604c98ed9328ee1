#include "../host.h"

#include <ctime>

void getdate(date *d)
{
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    d->da_year = static_cast<uint16_t>(tm.tm_year + 1900);
    d->da_day = static_cast<uint8_t>(tm.tm_mday);
    d->da_mon = static_cast<uint8_t>(tm.tm_mon + 1);
}
