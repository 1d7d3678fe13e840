#pragma once
// The model function `document_extract_text`: its definition, its prompt and the
// normaliser that turns a call into the internal `ocr_action` call. Everything here is
// built once on first use and only read afterwards (safe from any thread).
#include "common/JSONText.h"
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

#include <set>
#include <string>
#include <vector>

namespace zorvy::documents {

namespace DocumentIntelligence {

// The definition of "document_extract_text" (arguments path, languages, fast).
const AgentFunctionDefinition& extractText();
// The list holding only `extractText()`.
const std::vector<AgentFunctionDefinition>& definitions();
// The names of `definitions()`.
const std::set<std::string>& names();
// True when `name`, trimmed of white space and line breaks and lower-cased, is in `names()`.
bool handles(const std::string& name);
// The `ocr_action` call for a `document_extract_text` call: the arguments unchanged, their
// types not looked at. ToolContractError "Unsupported document intelligence function:
// <name>", "document_extract_text received unsupported arguments: <keys>" (sorted, ", ")
// or "document_extract_text requires path" (absent, null or the empty text).
ToolCall normalize(const std::string& name, const Json& arguments);
// The fixed prompt: the local document intelligence header, then the definitions' prompts.
const std::string& toolsPrompt();

}  // namespace DocumentIntelligence

// The router's document intelligence registry.
class DocumentIntelligenceRegistry final : public FunctionRegistry {
public:
    bool handles(const std::string& name) const override { return DocumentIntelligence::handles(name); }
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return DocumentIntelligence::normalize(name, arguments);
    }
    const std::vector<AgentFunctionDefinition>& definitions() const override {
        return DocumentIntelligence::definitions();
    }
};

// The `documentIntelligence` prompt family.
class DocumentIntelligencePromptProvider final : public ToolPromptProvider {
public:
    using ToolPromptProvider::toolsPrompt;
    std::string toolsPrompt() const override { return DocumentIntelligence::toolsPrompt(); }
};

}  // namespace zorvy::documents
