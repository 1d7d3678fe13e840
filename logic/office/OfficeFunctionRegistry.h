#pragma once
// The eight office functions offered to the model (create a document, a workbook or a
// presentation; read an office file; edit a document, a workbook or a presentation; export
// a file), the prompt that describes them, and the normaliser that turns a call of one of
// them into an "office_action" call with the canonical arguments of a file-tool call
// (operation write, read, office_edit or office_export). Never touches files.
//
// Everything is built once on first use (thread-safe) and only read afterwards; all
// functions are pure and callable from any thread.
#include "common/JSONText.h"
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"

#include <set>
#include <string>
#include <vector>

namespace zorvy::office::OfficeFunctionRegistry {

const AgentFunctionDefinition& createDocument();      // office_create_document
const AgentFunctionDefinition& createWorkbook();      // office_create_workbook
const AgentFunctionDefinition& createPresentation();  // office_create_presentation
const AgentFunctionDefinition& readOfficeFile();      // office_read
const AgentFunctionDefinition& editDocument();        // office_edit_document
const AgentFunctionDefinition& editWorkbook();        // office_edit_workbook
const AgentFunctionDefinition& editPresentation();    // office_edit_presentation
const AgentFunctionDefinition& exportOfficeFile();    // office_export

// The eight definitions in the order above.
const std::vector<AgentFunctionDefinition>& definitions();
// The eight names.
const std::set<std::string>& names();
// True when `name`, trimmed of white space and line breaks and lower-cased, is one of them.
bool handles(const std::string& name);

// The office prompt over `definitions`: the twenty fixed lines, then each definition's
// block, the blocks separated by one empty line.
std::string prompt(const std::vector<AgentFunctionDefinition>& definitions);
// The office prompt over all eight definitions.
const std::string& toolsPrompt();

// The "office_action" call for one office function call. Throws ToolContractError with the
// registry's messages, and passes on the file-tool normaliser's.
ToolCall normalize(const std::string& name, const Json& arguments);

}  // namespace zorvy::office::OfficeFunctionRegistry

namespace zorvy::office {

// The router's `office` family.
class OfficeFunctionFamily final : public FunctionRegistry {
public:
    bool handles(const std::string& name) const override { return OfficeFunctionRegistry::handles(name); }
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return OfficeFunctionRegistry::normalize(name, arguments);
    }
    const std::vector<AgentFunctionDefinition>& definitions() const override {
        return OfficeFunctionRegistry::definitions();
    }
};

}  // namespace zorvy::office
