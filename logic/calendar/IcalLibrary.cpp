/*
 * Binds libical's functions by name into a table of pointers, which get() shares across the
 * process.
 */
#include "calendar/IcalLibrary.h"

namespace zorvy::calendar::IcalLibrary {

IcalFunctions load(const std::string& soname) {
    void* handle = RuntimeLibrary::open(soname);
    IcalFunctions f;
// Each name serves as both symbol and slot: icaltime_add looks up "icaltime_add" for
// f.icaltime_add.
#define ZORVY_ICAL_BIND(name) RuntimeLibrary::bind(handle, soname, #name, f.name);
    ZORVY_ICAL_FUNCTIONS(ZORVY_ICAL_BIND)
#undef ZORVY_ICAL_BIND
    return f;
}

const IcalFunctions& get() {
    static const LoadedOnce<IcalFunctions> loaded([] { return load(soname); });
    return loaded.get();
}

}  // namespace zorvy::calendar::IcalLibrary
