// ZorvyAIUpdateHelper: replaces the installed Zorvy AI bundle after the application has
// quit; see ZorvyAIUpdateHelper.h. No user interface; exit status 0 on success, 1 on
// failure with one line on standard error.
#include "common/Environment.h"
#include "update_helper/ZorvyAIUpdateHelper.h"

#include <iostream>

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return zorvy::update::ZorvyAIUpdateHelper::run(arguments, zorvy::Environment::process(), zorvy::update::HelperTiming{},
                                                   std::cerr);
}
