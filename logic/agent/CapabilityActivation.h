#pragma once
// Automatic capability activation for an `auto` turn: which tool families and which extra
// function groups a request switches on, from the capability catalogue and the keyword
// inference. A pure function of the request text; the compiled word lists are built once,
// thread-safely, and shared.
#include "agent/ToolSelection.h"

#include <set>
#include <string_view>

namespace zorvy {

struct AutoCapabilityActivation {
    std::set<ToolSelection> selections;  // families whose tool prompt is offered
    bool memory = false;                 // permanent-memory functions
    bool workday = false;                // workday briefing function
    bool microsoft = false;              // Microsoft 365 functions
    bool ocr = false;                    // document-intelligence (text recognition) functions
    bool office = false;                 // office document functions
    bool fileSystem = false;             // the file function's own prompt
    bool telegram = false;               // Telegram functions
    bool instagram = false;              // Instagram functions

    bool operator==(const AutoCapabilityActivation&) const = default;
};

namespace CapabilityActivation {

// The activation for `request`. Never throws.
AutoCapabilityActivation autoCapabilityActivation(std::string_view request);

}  // namespace CapabilityActivation
}  // namespace zorvy
