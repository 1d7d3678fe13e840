/*
 * Forwards each virtual call to one GoogleTools function and returns its result unchanged, so the
 * classes hold no state and the rules for names and arguments stay in GoogleTools.
 */
#include "googletools/GoogleToolsFamily.h"

#include "googletools/GoogleTools.h"

namespace zorvy {

ToolCall GoogleToolNormalizer::normalize(const std::string& name, const Json& arguments) const {
    return GoogleTools::normalizeGoogle(name, arguments);
}

ToolCall GmailToolNormalizer::normalize(const std::string& name, const Json& arguments) const {
    return GoogleTools::normalizeGmail(name, arguments);
}

std::string GoogleDrivePromptProvider::toolsPrompt() const { return GoogleTools::driveToolsPrompt(); }

std::string GmailPromptProvider::toolsPrompt() const { return GoogleTools::gmailToolsPrompt(); }

}  // namespace zorvy
