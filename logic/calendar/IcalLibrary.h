#pragma once
// libical, opened with the first calendar read or written (common/RuntimeLibrary.h), not
// when the program starts. Its own header gives the types; its functions are called
// through the table below.
#include "common/RuntimeLibrary.h"

#include <libical/ical.h>

namespace zorvy::calendar {

#define ZORVY_ICAL_FUNCTIONS(X) \
    X(icalcomponent_add_component) \
    X(icalcomponent_add_property) \
    X(icalcomponent_as_ical_string_r) \
    X(icalcomponent_free) \
    X(icalcomponent_get_first_component) \
    X(icalcomponent_get_first_property) \
    X(icalcomponent_get_location) \
    X(icalcomponent_get_next_component) \
    X(icalcomponent_get_next_property) \
    X(icalcomponent_get_summary) \
    X(icalcomponent_get_timezone) \
    X(icalcomponent_get_uid) \
    X(icalcomponent_isa) \
    X(icalcomponent_new) \
    X(icalcomponent_new_clone) \
    X(icalcomponent_remove_component) \
    X(icalcomponent_remove_property) \
    X(icalcomponent_strip_errors) \
    X(icaldurationtype_as_int) \
    X(icalerror_set_errors_are_fatal) \
    X(icalmemory_free_buffer) \
    X(icalparameter_get_tzid) \
    X(icalparameter_new_clone) \
    X(icalparser_parse_string) \
    X(icalproperty_add_parameter) \
    X(icalproperty_free) \
    X(icalproperty_get_dtstart) \
    X(icalproperty_get_duration) \
    X(icalproperty_get_first_parameter) \
    X(icalproperty_get_rrule) \
    X(icalproperty_get_tzid) \
    X(icalproperty_get_value) \
    X(icalproperty_isa) \
    X(icalproperty_new_description) \
    X(icalproperty_new_dtend) \
    X(icalproperty_new_dtstamp) \
    X(icalproperty_new_dtstart) \
    X(icalproperty_new_exdate) \
    X(icalproperty_new_from_string) \
    X(icalproperty_new_location) \
    X(icalproperty_new_prodid) \
    X(icalproperty_new_recurrenceid) \
    X(icalproperty_new_summary) \
    X(icalproperty_new_uid) \
    X(icalproperty_new_version) \
    X(icalproperty_set_value) \
    X(icalrecur_iterator_free) \
    X(icalrecur_iterator_new) \
    X(icalrecur_iterator_next) \
    X(icalrecurrencetype_day_day_of_week) \
    X(icalrecurrencetype_day_position) \
    X(icalrecurrencetype_from_string) \
    X(icaltime_add) \
    X(icaltime_adjust) \
    X(icaltime_as_timet_with_zone) \
    X(icaltime_convert_to_zone) \
    X(icaltime_days_in_month) \
    X(icaltime_from_timet_with_zone) \
    X(icaltime_is_leap_year) \
    X(icaltime_is_null_time) \
    X(icaltime_is_utc) \
    X(icaltime_is_valid_time) \
    X(icaltime_normalize) \
    X(icaltime_null_date) \
    X(icaltime_null_time) \
    X(icaltime_set_timezone) \
    X(icaltime_subtract) \
    X(icaltimezone_get_builtin_timezone) \
    X(icaltimezone_get_utc_timezone) \
    X(icalvalue_get_date) \
    X(icalvalue_get_datetime) \
    X(icalvalue_get_datetimeperiod) \
    X(icalvalue_get_period) \
    X(icalvalue_isa) \
    X(icalvalue_new_date) \
    X(icalvalue_new_datetime)

struct IcalFunctions {
#define ZORVY_ICAL_SLOT(name) decltype(&::name) name = nullptr;
    ZORVY_ICAL_FUNCTIONS(ZORVY_ICAL_SLOT)
#undef ZORVY_ICAL_SLOT
};

namespace IcalLibrary {

// The distribution's libical.
inline constexpr const char* soname = "libical.so.3";

// Every function of the table from the library of that soname (opened once per process).
// Throws RuntimeLibraryError when it cannot be opened or lacks a function.
IcalFunctions load(const std::string& soname);

// The table of libical itself, bound by the first caller. Throws RuntimeLibraryError (the
// same one every time) when libical is missing.
const IcalFunctions& get();

}  // namespace IcalLibrary
}  // namespace zorvy::calendar
