/*
 * Describes the office functions offered to a model and turns a model's call to one of them into a
 * single `office_action` tool call. The definitions feed both the prompt text and the checks:
 * normalize looks the function up, refuses undeclared or missing arguments, and then applies the
 * create or edit rule of that name. It sets an `operation`, passes the arguments through the file
 * tools' own normalisation and adds an edit's parameters last. Definitions, rules and the full
 * prompt are built once, on first use, and only read afterwards. A call that breaks a rule ends in
 * a ToolContractError.
 */
#include "office/OfficeFunctionRegistry.h"

#include "common/PlatformWording.h"
#include "common/Text.h"
#include "files/FileCallNormalizer.h"
#include "tools/ArgumentKeys.h"
#include "tools/ToolContractError.h"

#include <algorithm>
#include <map>

namespace zorvy::office::OfficeFunctionRegistry {

namespace {

// Shared by the three create functions, so the overwrite rule reads the same in each of them.
const char* const kOverwriteDescription =
    "True only when the current user explicitly requests replacement; otherwise a numbered sibling is created.";

// A JSON string as it is; null (or absent) as the empty text; anything else its compact JSON.
std::string registryTextForm(const Json* value) {
    // Absent and null are treated alike, so callers need no separate test for a missing argument.
    if (!value || value->is_null()) return {};
    // The string's own text, without JSON quotes; a number such as 2024 goes through the dump
    // below and becomes "2024".
    if (value->is_string()) return value->get<std::string>();
    return JSONText::dump(*value);
}

// The pointer leads into `object` and must not be used after that member is erased or the object
// is changed.
const Json* registryMember(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// The extension of the last component of a path text (after its last dot), lower-cased.
std::string registryExtension(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // The dot is looked for in the last component only, so a folder such as "My.Files" lends no
    // extension to the file in it. "~/My.Files/Report.DOCX" gives "docx", and "~/My.Files/Report"
    // gives the empty text.
    const auto slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : text::lowercased(last.substr(dot + 1));
}

// What each create function accepts as its destination.
struct CreateRule {
    // Lower case and without the dot, the form registryExtension returns.
    std::set<std::string> allowed;
    // Appended by normalizedPath when the path has no extension; it has to be one of `allowed`.
    std::string defaultExtension;
    std::string contentList;  // the array argument
    // The arguments that normalize moves into the `content` object; the others, such as path and
    // overwrite_existing, stay at the top level.
    std::vector<std::string> contentKeys;
};

// The keys are the function names of the definitions below, and the content keys are their
// argument names. A content argument missing from its rule would stay outside `content`.
const std::map<std::string, CreateRule>& createRules() {
    static const std::map<std::string, CreateRule> rules = {
        {"office_create_document", {{"docx", "pages"}, "docx", "sections", {"title", "sections", "author"}}},
        {"office_create_workbook", {{"xlsx", "xlsm", "numbers"}, "xlsx", "sheets", {"title", "sheets"}}},
        {"office_create_presentation", {{"pptx", "key"}, "pptx", "slides", {"title", "slides"}}},
    };
    return rules;
}

// What each edit function accepts.
struct EditRule {
    // Both sets are sorted, which also fixes the order in which the error messages list their
    // members.
    std::set<std::string> extensions;
    std::set<std::string> commands;
};

// The commands are repeated as prose in the edit definitions. Change both together: a command
// listed only there is offered to the model and then refused, and one listed only here is accepted
// but never announced.
const std::map<std::string, EditRule>& editRules() {
    static const std::map<std::string, EditRule> rules = {
        {"office_edit_document",
         {{"docx"},
          {"append_paragraph", "append_heading", "append_bullets", "append_numbered", "append_table", "append_section",
           "page_break", "replace_text", "delete_paragraph", "set_header", "set_footer", "set_properties"}}},
        {"office_edit_workbook",
         {{"xlsx", "xlsm"},
          {"write_table", "append_row", "set_cell", "set_formula", "add_sheet", "rename_sheet", "delete_sheet",
           "clear_range", "format_range", "set_column_width", "freeze_panes", "set_auto_filter", "sort_rows"}}},
        {"office_edit_presentation",
         {{"pptx"},
          {"add_slide", "duplicate_slide", "delete_slide", "move_slide", "set_title", "set_body", "replace_text"}}},
    };
    return rules;
}

// The comparison is exact, so the caller passes a trimmed, lower-cased name. The pointer stays
// valid because the list is static and never changes; null means that there is no such function.
const AgentFunctionDefinition* definitionNamed(const std::string& key) {
    for (const auto& d : definitions())
        if (d.name == key) return &d;
    return nullptr;
}

// The check for required arguments looks only at presence and emptiness; this one makes sure that
// text or an object does not reach the content in place of the list.
void requireArray(const std::string& function, const Json& arguments, const std::string& argument) {
    const Json* value = registryMember(arguments, argument);
    if (!value || !value->is_array()) throw ToolContractError(function + " requires " + argument + " to be an array");
}

// The fallback file name: control characters, slashes, colons and backslashes (each run)
// replaced by one "-", cut to 180 characters; "Untitled" when nothing is left.
std::string fallbackName(const std::string& raw) {
    // Worked example: "Q1/Q2: Plan" becomes "Q1-Q2- Plan", and "a:/b" becomes "a-b" because the
    // colon and the slash form one run.
    std::string cleaned;
    bool inRun = false;
    for (const char c : text::trimWhitespaceAndNewlines(raw)) {
        // Where char is signed, the bytes of non-ASCII UTF-8 characters are negative and would
        // pass for control characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || c == '/' || c == ':' || c == '\\') {
            if (!inRun) cleaned += '-';
            inRun = true;
        } else {
            cleaned += c;
            inRun = false;
        }
    }
    // Cut by whole characters as a reader sees them, since a cut at a byte position could split a
    // UTF-8 sequence.
    cleaned = text::prefixGraphemes(cleaned, 180);
    return cleaned.empty() ? "Untitled" : cleaned;
}

std::string normalizedPath(const Json& arguments, const CreateRule& rule, const std::string& fallback) {
    // The trimmed path is also the one returned, so surrounding blanks do not reach the file name.
    std::string path = text::trimWhitespaceAndNewlines(registryTextForm(registryMember(arguments, "path")));
    // The cleaning applies to the fallback alone; a path that was given keeps its slashes and
    // colons.
    if (path.empty()) path = fallbackName(fallback);
    const std::string extension = registryExtension(path);
    // "Reports/Plan" for a document becomes "Reports/Plan.docx".
    if (extension.empty()) return path + "." + rule.defaultExtension;
    // The extension is compared in lower case, but the path is returned as written: "Plan.DOCX" is
    // accepted and keeps its capitals. "Plan.pdf" is refused for each of the create functions.
    if (!rule.allowed.count(extension))
        throw ToolContractError("The destination extension ." + extension + " does not match this Office function");
    return path;
}

// Judges the extension by the text of the path alone; whether the file exists is not looked at
// here, although the message speaks of an existing file.
void validateExistingExtension(const std::string& function, const Json& arguments, const EditRule& rule) {
    const std::string path = text::trimWhitespaceAndNewlines(registryTextForm(registryMember(arguments, "path")));
    if (rule.extensions.count(registryExtension(path))) return;
    std::vector<std::string> listed;
    // The set's order decides the wording: for a workbook the message ends in "requires an
    // existing .xlsm or .xlsx file".
    for (const auto& e : rule.extensions) listed.push_back("." + e);
    throw ToolContractError(function + " requires an existing " + text::join(listed, " or ") + " file");
}

void validateCommand(const std::string& function, const Json& arguments, const EditRule& rule) {
    // Blanks and capitals are forgiven for the check only: " Set_Cell " passes as set_cell, while
    // the arguments keep the command as it was sent.
    const std::string command =
        text::lowercased(text::trimWhitespaceAndNewlines(registryTextForm(registryMember(arguments, "command"))));
    if (rule.commands.count(command)) return;
    // A vector is needed for the join; the set has already put the names in alphabetical order, so
    // the message is the same each time.
    const std::vector<std::string> sorted(rule.commands.begin(), rule.commands.end());
    throw ToolContractError(function + " received an unsupported command. Use one of: " + text::join(sorted, ", "));
}

// Takes `parameters` out of the arguments and checks it; the caller copies it in after the
// file-level keys are normalised, so no file-tool alias can rename an engine's key.
Json takeParameters(const std::string& function, Json& arguments) {
    // Copied before the erase, which destroys the member. normalize has checked that `parameters`
    // is present, so the lookup by index does not add a null member first.
    Json parameters = arguments["parameters"];
    arguments.erase("parameters");
    if (!parameters.is_object()) throw ToolContractError(function + " requires parameters to be an object");
    // The parameters are later merged over the normalised call, so a `path` among them would send
    // the edit to a file whose extension was never checked, and a `command` or `operation` would
    // replace the checked one.
    std::vector<std::string> reserved;
    for (const char* key : {"command", "operation", "path"})
        if (parameters.contains(key)) reserved.push_back(key);
    // All the offending keys are collected first, so the model can correct them in one go.
    if (!reserved.empty())
        throw ToolContractError(function + " parameters cannot replace " + text::join(reserved, ", "));
    return parameters;
}

}  // namespace

// The braces hold the name, the description, the rule for when to use it, and the arguments, each
// with name, type, required flag and description. normalize enforces the names and the required
// flags; the text inside the descriptions is guidance for the model.
const AgentFunctionDefinition& createDocument() {
    static const AgentFunctionDefinition d{
        "office_create_document",
        "Create a new editable Word-compatible document from model-authored structure and content.",
        "The user wants a new Word or Pages-style document, report, letter, essay, proposal, or other text document.",
        {
            {"path", "string", false,
             platformWording(
                 "Optional destination path. Use .docx; .pages is also accepted on macOS. Omit to save in Zorvy AI Files.")},
            {"title", "string", true, "Document title derived from the current request."},
            {"sections", "array<object>", true,
             "Ordered authored sections. A section may contain heading, level, paragraphs, bullets, numbered, "
             "table{headers,rows}, or page_break."},
            {"author", "string", false, "Document author metadata."},
            {"overwrite_existing", "boolean", false, kOverwriteDescription},
        }};
    return d;
}

// Only `sheets` is required. The title is optional here, unlike in the other two create functions,
// which is why normalize has a separate fallback name for workbooks.
const AgentFunctionDefinition& createWorkbook() {
    static const AgentFunctionDefinition d{
        "office_create_workbook",
        "Create a new editable Excel-compatible workbook from model-authored sheets, cells, formulas, and formatting "
        "hints.",
        "The user wants a new Excel or Numbers-style workbook, spreadsheet, table, tracker, budget, analysis, "
        "schedule, or data model.",
        {
            {"path", "string", false,
             platformWording("Optional destination path. Use .xlsx or .xlsm; .numbers is also accepted on macOS. Omit "
                             "to save in Zorvy AI Files.")},
            {"title", "string", false, "Optional workbook title metadata derived from the request."},
            {"sheets", "array<object>", true,
             "Ordered worksheets. Every sheet is a separate object inside the sheets array. Each has name, optional "
             "headers, rows of cell values, freeze_header, auto_filter, and optional column_widths. Every row is one "
             "nested JSON array; a cell may be a scalar or {formula,style}."},
            {"overwrite_existing", "boolean", false, kOverwriteDescription},
        }};
    return d;
}

// The argument names title and slides return in createRules, where slides is also the list that
// must be an array.
const AgentFunctionDefinition& createPresentation() {
    static const AgentFunctionDefinition d{
        "office_create_presentation",
        "Create a new editable PowerPoint-compatible presentation from model-authored slides.",
        "The user wants a new PowerPoint or Keynote-style presentation, slide deck, pitch, lesson, briefing, or "
        "visual outline.",
        {
            {"path", "string", false,
             platformWording(
                 "Optional destination path. Use .pptx; .key is also accepted on macOS. Omit to save in Zorvy AI Files.")},
            {"title", "string", true, "Presentation title derived from the current request."},
            {"slides", "array<object>", true,
             "Ordered authored slides. Each may contain title, subtitle, bullets, paragraphs, background, and "
             "accent."},
            {"overwrite_existing", "boolean", false, kOverwriteDescription},
        }};
    return d;
}

// Has no rule in either table; normalize recognises it by this exact name and needs nothing more
// than the path.
const AgentFunctionDefinition& readOfficeFile() {
    static const AgentFunctionDefinition d{
        "office_read",
        "Read the real text and table content of an existing Office or iWork file.",
        "The user asks to inspect, summarize, review, extract, compare, or answer from an existing Office file.",
        {{"path", "string", true, "Path to the existing Office file."}}};
    return d;
}

// All edit functions share the same three required arguments, so normalize handles them in one
// branch. A command without data, such as page_break, still takes a `parameters` object.
const AgentFunctionDefinition& editDocument() {
    static const AgentFunctionDefinition d{
        "office_edit_document",
        "Apply one precise structural or text edit to an existing Word-compatible document.",
        "The user wants an existing .docx document changed without rebuilding unrelated content.",
        {
            {"path", "string", true, "Path to the existing .docx file."},
            {"command", "string", true,
             "One of append_paragraph, append_heading, append_bullets, append_numbered, append_table, append_section, "
             "page_break, replace_text, delete_paragraph, set_header, set_footer, set_properties."},
            {"parameters", "object", true,
             "Command data: append_paragraph{text,style?,bold?,italic?,alignment?}; append_heading{text,level?}; "
             "append_bullets/append_numbered{items}; append_table{headers,rows}; "
             "append_section{heading?,level?,paragraphs?,bullets?,numbered?,table?}; page_break{}; "
             "replace_text{old_text,new_text}; delete_paragraph{index? or match?}; "
             "set_header/set_footer{text,page_numbers?}; set_properties{title?,author?}."},
        }};
    return d;
}

// The shapes listed for each command are not checked in normalize, which tests only that
// `parameters` is an object without reserved keys.
const AgentFunctionDefinition& editWorkbook() {
    static const AgentFunctionDefinition d{
        "office_edit_workbook",
        "Apply one precise data, formula, sheet, range, or formatting edit to an existing Excel-compatible workbook.",
        "The user wants an existing .xlsx or .xlsm workbook changed without rebuilding unrelated sheets.",
        {
            {"path", "string", true, "Path to the existing workbook."},
            {"command", "string", true,
             "One of write_table, append_row, set_cell, set_formula, add_sheet, rename_sheet, delete_sheet, "
             "clear_range, format_range, set_column_width, freeze_panes, set_auto_filter, sort_rows."},
            {"parameters", "object", true,
             "Command data, optionally selecting sheet or sheet_index: write_table{headers?,rows,freeze_header?,"
             "auto_filter?}; append_row{values}; set_cell{cell,value,style?}; set_formula{cell,formula,style?}; "
             "add_sheet{name,headers?,rows?}; rename_sheet{new_name}; delete_sheet{}; clear_range{range}; "
             "format_range{range,style}; set_column_width{column,width}; freeze_panes{rows}; "
             "set_auto_filter{enabled}; sort_rows{column,ascending?,has_header?}."},
        }};
    return d;
}

// Slide numbers are announced to the model as one-based; normalize passes them on unchanged.
const AgentFunctionDefinition& editPresentation() {
    static const AgentFunctionDefinition d{
        "office_edit_presentation",
        "Apply one precise slide or text edit to an existing PowerPoint-compatible presentation.",
        "The user wants an existing .pptx presentation changed without rebuilding unrelated slides.",
        {
            {"path", "string", true, "Path to the existing .pptx file."},
            {"command", "string", true,
             "One of add_slide, duplicate_slide, delete_slide, move_slide, set_title, set_body, replace_text."},
            {"parameters", "object", true,
             "Command data: add_slide{title?,subtitle?,bullets?,paragraphs?,position?}; duplicate_slide{slide}; "
             "delete_slide{slide}; move_slide{slide,to}; set_title{slide,title}; "
             "set_body{slide,subtitle?,bullets?,paragraphs?}; replace_text{old_text,new_text,slide?}. Slide numbers "
             "are one-based."},
        }};
    return d;
}

// Has no rule of its own: normalize reaches it as the last case, after create, read and edit.
// Neither the extension of the source nor that of the destination is checked there.
const AgentFunctionDefinition& exportOfficeFile() {
    static const AgentFunctionDefinition d{
        "office_export",
        "Export or convert an existing Office/iWork file to another supported Office format or PDF.",
        "The user explicitly asks to convert, export, or create a compatible copy of an existing Office file.",
        {
            {"path", "string", true, "Source Office file path."},
            {"destination", "string", true, "Destination path with the requested output extension."},
        }};
    return d;
}

// The one list behind names(), definitionNamed and toolsPrompt, so a new function must be added
// here to be known at all. It also needs a create or edit rule or its own branch in normalize, or
// it would be treated as an export.
const std::vector<AgentFunctionDefinition>& definitions() {
    static const std::vector<AgentFunctionDefinition> list{createDocument(),   createWorkbook(),  createPresentation(),
                                                           readOfficeFile(),   editDocument(),    editWorkbook(),
                                                           editPresentation(), exportOfficeFile()};
    return list;
}

// Derived from the definitions, so the two cannot drift apart.
const std::set<std::string>& names() {
    static const std::set<std::string> set = functionNames(definitions());
    return set;
}

// Trims and lower-cases like normalize, so a name accepted here, such as " Office_Read ", is also
// found there.
bool handles(const std::string& name) {
    return names().count(text::lowercased(text::trimWhitespaceAndNewlines(name))) > 0;
}

// Takes any selection of definitions, so a request can be given fewer functions than the full
// list; the general instructions stay the same.
std::string prompt(const std::vector<AgentFunctionDefinition>& list) {
    std::string out =
        "OFFICE FUNCTIONS FOR THIS REQUEST:\n"
        "Select a function by its description and \"Use when\" rule. Do not match or\n"
        "manufacture a canned scenario. Author all requested content yourself from\n"
        "the complete conversation, preserving the user's names, numbers, dates,\n"
        "formulas, requested scope, destination, and filename.\n"
        "\n"
        "Output the function line first, with strict JSON and no preamble:\n"
        "RERIZ_ODODI_TOOL: {\"name\":\"<function name>\",\"arguments\":{<arguments matching that function>}}\n"
        "\n"
        "Wait for the verified result and never claim the file exists beforehand.\n"
        "If sample or random content was delegated, author sensible content without\n"
        "asking for optional details. Derive a short descriptive filename only when\n"
        "omitted. If no location is given, omit the directory or use\n"
        "~/Documents/Zorvy AI Files; use ~/Desktop only when Desktop is explicit.\n"
        "Never overwrite\n"
        "unless explicitly requested; the backend preserves same-named files and\n"
        "backs up edits. Keep omitted/default scope concise. For workbooks, use one\n"
        "sheet unless multiple are requested, never add an unsolicited dashboard,\n"
        "and encode each row as one flat JSON array of scalar or formula/style cells.\n";
    // With an empty selection the instructions stand alone, without a trailing blank line.
    if (!list.empty()) out += "\n" + joinedPrompts(list);
    return out;
}

// The prompt for all the definitions, built on the first call and returned by reference from then
// on.
const std::string& toolsPrompt() {
    static const std::string text = prompt(definitions());
    return text;
}

ToolCall normalize(const std::string& name, const Json& rawArguments) {
    // Everything below uses this cleaned name, including the lookups in the rule tables and the
    // error messages; only the message for an unknown function quotes the name as it was sent.
    const std::string function = text::lowercased(text::trimWhitespaceAndNewlines(name));
    const AgentFunctionDefinition* definition = definitionNamed(function);
    if (!definition) throw ToolContractError("Unsupported Office function: " + name);
    // Arguments that are not an object count as none given, so the check for required arguments
    // reports what is missing. The copy also leaves the caller's JSON untouched by the changes
    // below.
    Json arguments = rawArguments.is_object() ? rawArguments : Json::object();

    // This check has to come before `content` and `operation` are added, as neither is a declared
    // argument. It also means that a model cannot set them itself.
    std::vector<std::string> declared;
    for (const auto& argument : definition->arguments) declared.push_back(argument.name);
    if (const auto unknown = ArgumentKeys::unknownKeys(arguments, declared); !unknown.empty())
        throw ToolContractError(function + " received unsupported arguments: " + ArgumentKeys::joined(unknown));
    // Required arguments are tested in the order of the definition, and the first one missing is
    // named.
    for (const auto& argument : definition->arguments)
        if (argument.required && files::FileTools::isEmptyValue(registryMember(arguments, argument.name)))
            throw ToolContractError(function + " requires " + argument.name);

    Json parameters;  // null: none to copy in
    if (const auto create = createRules().find(function); create != createRules().end()) {
        const CreateRule& rule = create->second;
        requireArray(function, arguments, rule.contentList);
        // The title is read now because it is a content key and is erased from the arguments
        // further down.
        std::string fallback = registryTextForm(registryMember(arguments, "title"));
        const Json* title = registryMember(arguments, "title");
        // Only a workbook can get here without a title. An absent or null one gives "Workbook",
        // hence "Workbook.xlsx"; a blank one gives "Untitled" through fallbackName.
        if (function == "office_create_workbook" && (!title || title->is_null())) fallback = "Workbook";
        // Assigning a new member may move the others, so `title` is not used after this line.
        arguments["path"] = normalizedPath(arguments, rule, fallback);
        Json content = Json::object();
        // Moves the authored keys into `content`. With title, sections, a null author and a path,
        // `content` receives title and sections, the null author disappears, and the path stays
        // where it is.
        for (const auto& key : rule.contentKeys) {
            // The value is copied before the erase below, because the pointer leads into
            // `arguments`.
            if (const Json* value = registryMember(arguments, key); value && !value->is_null()) content[key] = *value;
            arguments.erase(key);
        }
        arguments["content"] = std::move(content);
        arguments["operation"] = "write";
    } else if (function == "office_read") {
        arguments["operation"] = "read";
    } else if (const auto edit = editRules().find(function); edit != editRules().end()) {
        // The path and the command are checked while the arguments are still whole; takeParameters
        // comes last because it removes a member.
        validateExistingExtension(function, arguments, edit->second);
        validateCommand(function, arguments, edit->second);
        parameters = takeParameters(function, arguments);
        arguments["operation"] = "office_edit";
    } else {
        // Reached by office_export alone, since the other functions in the list are caught by the
        // branches above.
        arguments["operation"] = "office_export";
    }

    // The file tools see only the file-level keys here; an edit's parameters have already been
    // taken out.
    Json canonical = files::FileTools::normalizeFileCall("file_action", arguments).arguments();
    // Only the edit branch fills `parameters`, so the other functions skip the merge. A key
    // present on both sides takes the value from the parameters; command, operation and path
    // cannot be among them.
    if (parameters.is_object())
        for (const auto& [key, value] : parameters.items()) canonical[key] = value;
    // Every office function ends as the same tool; from here on `operation` tells them apart.
    return ToolCall("office_action", canonical);
}

}  // namespace zorvy::office::OfficeFunctionRegistry
