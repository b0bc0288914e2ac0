#pragma once
// The calendar texts of the history (a day's title, a time, a date with its time), made by the
// same ICU locale as the rest of Fmt.h; apart from it so that few files depend on them.
#include <string>

#include "foundation/Fmt.h"

namespace ostrilan::Fmt {

// A calendar day's title: "Today" or "Yesterday" (the locale's words), else weekday, month and
// day, with the year when it is not `now`'s; in the local time zone.
std::string dayTitle(Date day, Date now);
std::string time(Date date);     // short time style, no date
std::string dateTime(Date date); // medium date style with the short time

} // namespace ostrilan::Fmt
