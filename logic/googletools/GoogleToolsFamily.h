#pragma once
// How the Google tools plug into the agent: the router's normalisers for "google_action" and
// every "google_" name and for "gmail_action" and every "gmail_" name, and the prompt
// providers of ToolPromptFamily::googleDrive and ToolPromptFamily::gmail. Immutable; safe to
// share between threads.
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

namespace zorvy {

class GoogleToolNormalizer final : public ToolNormalizer {
public:
    // GoogleTools::normalizeGoogle.
    ToolCall normalize(const std::string& name, const Json& arguments) const override;
};

class GmailToolNormalizer final : public ToolNormalizer {
public:
    // GoogleTools::normalizeGmail.
    ToolCall normalize(const std::string& name, const Json& arguments) const override;
};

class GoogleDrivePromptProvider final : public ToolPromptProvider {
public:
    // GoogleTools::driveToolsPrompt.
    std::string toolsPrompt() const override;
};

class GmailPromptProvider final : public ToolPromptProvider {
public:
    // GoogleTools::gmailToolsPrompt.
    std::string toolsPrompt() const override;
};

}  // namespace zorvy
