// The audit log audit.jsonl: one JSON object per line, appended after every successful
// change.
#include "files/LocalAgent.h"

#include "common/AgentDate.h"
#include "common/Text.h"

#include <fcntl.h>
#include <unistd.h>

namespace zorvy::files {

std::string localAgentJSON(const Json& value) {
    // In compact JSON every "/" lies inside a string.
    return text::replaceAll(JSONText::encode(value), "/", "\\/");
}

void LocalAgent::audit(const std::string& action, const Json& details) noexcept {
    try {
        Json event = Json::object();
        event["timestamp"] = nowText();
        event["action"] = action;
        if (details.is_object())
            for (const auto& [key, value] : details.items()) event[key] = value;
        const std::string line = localAgentJSON(event) + "\n";
        // O_APPEND: each line is one write at the current end, also with other writers.
        const int fd = ::open(auditPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
        if (fd < 0) return;
        (void)!::write(fd, line.data(), line.size());
        ::close(fd);
    } catch (...) {
    }
}

}  // namespace zorvy::files
