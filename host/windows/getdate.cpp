#include "../host.h"

#include <windows.h>

void getdate(date *d)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    d->da_year = now.wYear;
    d->da_day = static_cast<uint8_t>(now.wDay);
    d->da_mon = static_cast<uint8_t>(now.wMonth);
}
