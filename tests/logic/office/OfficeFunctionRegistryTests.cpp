// The office functions as the model sees them and the calls they turn into.
#include "office/OfficeFunctionRegistry.h"

#include "tools/ToolContractError.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvy::office {
namespace {

namespace R = OfficeFunctionRegistry;

// The wording the model is given, copied out in full so that a change to the registry's text fails
// here until it is made in both places. An entry holds the name, a description, the "Use when"
// rule and the arguments; an argument holds its name, its type as shown in the prompt, whether it
// is required, and its description. Order matters: the entries are compared by index and joined in
// this order for the full prompt.
const std::vector<AgentFunctionDefinition> kExpectedDefinitions = {
    {"office_create_document",
     "Create a new editable Word-compatible document from model-authored structure and content.",
     "The user wants a new Word or Pages-style document, report, letter, essay, proposal, or other text document.",
     {
         {"path", "string", false, "Optional destination path. Use .docx. Omit to save in Zorvy AI Files."},
         {"title", "string", true, "Document title derived from the current request."},
         {"sections", "array<object>", true, "Ordered authored sections. A section may contain heading, level, paragraphs, bullets, numbered, table{headers,rows}, or page_break."},
         {"author", "string", false, "Document author metadata."},
         {"overwrite_existing", "boolean", false, "True only when the current user explicitly requests replacement; otherwise a numbered sibling is created."},
     }},
    {"office_create_workbook",
     "Create a new editable Excel-compatible workbook from model-authored sheets, cells, formulas, and formatting hints.",
     "The user wants a new Excel or Numbers-style workbook, spreadsheet, table, tracker, budget, analysis, schedule, or data model.",
     {
         {"path", "string", false, "Optional destination path. Use .xlsx or .xlsm. Omit to save in Zorvy AI Files."},
         {"title", "string", false, "Optional workbook title metadata derived from the request."},
         {"sheets", "array<object>", true, "Ordered worksheets. Every sheet is a separate object inside the sheets array. Each has name, optional headers, rows of cell values, freeze_header, auto_filter, and optional column_widths. Every row is one nested JSON array; a cell may be a scalar or {formula,style}."},
         {"overwrite_existing", "boolean", false, "True only when the current user explicitly requests replacement; otherwise a numbered sibling is created."},
     }},
    {"office_create_presentation",
     "Create a new editable PowerPoint-compatible presentation from model-authored slides.",
     "The user wants a new PowerPoint or Keynote-style presentation, slide deck, pitch, lesson, briefing, or visual outline.",
     {
         {"path", "string", false, "Optional destination path. Use .pptx. Omit to save in Zorvy AI Files."},
         {"title", "string", true, "Presentation title derived from the current request."},
         {"slides", "array<object>", true, "Ordered authored slides. Each may contain title, subtitle, bullets, paragraphs, background, and accent."},
         {"overwrite_existing", "boolean", false, "True only when the current user explicitly requests replacement; otherwise a numbered sibling is created."},
     }},
    {"office_read",
     "Read the real text and table content of an existing Office or iWork file.",
     "The user asks to inspect, summarize, review, extract, compare, or answer from an existing Office file.",
     {
         {"path", "string", true, "Path to the existing Office file."},
     }},
    {"office_edit_document",
     "Apply one precise structural or text edit to an existing Word-compatible document.",
     "The user wants an existing .docx document changed without rebuilding unrelated content.",
     {
         {"path", "string", true, "Path to the existing .docx file."},
         {"command", "string", true, "One of append_paragraph, append_heading, append_bullets, append_numbered, append_table, append_section, page_break, replace_text, delete_paragraph, set_header, set_footer, set_properties."},
         {"parameters", "object", true, "Command data: append_paragraph{text,style?,bold?,italic?,alignment?}; append_heading{text,level?}; append_bullets/append_numbered{items}; append_table{headers,rows}; append_section{heading?,level?,paragraphs?,bullets?,numbered?,table?}; page_break{}; replace_text{old_text,new_text}; delete_paragraph{index? or match?}; set_header/set_footer{text,page_numbers?}; set_properties{title?,author?}."},
     }},
    {"office_edit_workbook",
     "Apply one precise data, formula, sheet, range, or formatting edit to an existing Excel-compatible workbook.",
     "The user wants an existing .xlsx or .xlsm workbook changed without rebuilding unrelated sheets.",
     {
         {"path", "string", true, "Path to the existing workbook."},
         {"command", "string", true, "One of write_table, append_row, set_cell, set_formula, add_sheet, rename_sheet, delete_sheet, clear_range, format_range, set_column_width, freeze_panes, set_auto_filter, sort_rows."},
         {"parameters", "object", true, "Command data, optionally selecting sheet or sheet_index: write_table{headers?,rows,freeze_header?,auto_filter?}; append_row{values}; set_cell{cell,value,style?}; set_formula{cell,formula,style?}; add_sheet{name,headers?,rows?}; rename_sheet{new_name}; delete_sheet{}; clear_range{range}; format_range{range,style}; set_column_width{column,width}; freeze_panes{rows}; set_auto_filter{enabled}; sort_rows{column,ascending?,has_header?}."},
     }},
    {"office_edit_presentation",
     "Apply one precise slide or text edit to an existing PowerPoint-compatible presentation.",
     "The user wants an existing .pptx presentation changed without rebuilding unrelated slides.",
     {
         {"path", "string", true, "Path to the existing .pptx file."},
         {"command", "string", true, "One of add_slide, duplicate_slide, delete_slide, move_slide, set_title, set_body, replace_text."},
         {"parameters", "object", true, "Command data: add_slide{title?,subtitle?,bullets?,paragraphs?,position?}; duplicate_slide{slide}; delete_slide{slide}; move_slide{slide,to}; set_title{slide,title}; set_body{slide,subtitle?,bullets?,paragraphs?}; replace_text{old_text,new_text,slide?}. Slide numbers are one-based."},
     }},
    {"office_export",
     "Export or convert an existing Office/iWork file to another supported Office format or PDF.",
     "The user explicitly asks to convert, export, or create a compatible copy of an existing Office file.",
     {
         {"path", "string", true, "Source Office file path."},
         {"destination", "string", true, "Destination path with the requested output extension."},
     }},
};

// Ends with a single newline, because the tests below add one more to get the blank line before
// the first FUNCTION block. Adjacent literals join with nothing between them, so each line carries
// its own newline; leaving one out would run two lines together.
const std::string kPromptHeader =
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

// Runs one call through normalize and returns the text of its refusal. Only ToolContractError is
// caught, so another type of exception ends the test as a failure instead of passing for a
// refusal.
std::string refusal(const std::string& name, const Json& arguments) {
    try {
        R::normalize(name, arguments);
    } catch (const ToolContractError& error) {
        return error.what();
    }
    // Differs from each message expected below, so a call that is accepted against expectation
    // shows up as a mismatch in its case.
    return "(accepted)";
}

// A minimal value for sections: an array with one object. It is shared by cases that are about
// something else, and the canonical calls expect to find it again, unchanged, inside content.
const Json kSections = Json::array({Json{{"heading", "Intro"}}});

TEST(OfficeFunctionPrompt, DefinitionsAndNamesWordForWord) {
    // Fatal, since the loop below uses one index for both lists and would run past the end of the
    // shorter one.
    ASSERT_EQ(R::definitions().size(), kExpectedDefinitions.size());
    // Comparing by index checks the order as well as the text, and the name printed on a mismatch
    // tells which entry differs.
    for (std::size_t i = 0; i < kExpectedDefinitions.size(); ++i)
        EXPECT_EQ(R::definitions()[i], kExpectedDefinitions[i]) << kExpectedDefinitions[i].name;
    // A set, so this comparison says nothing about order; it shows that the names are kept in step
    // with the definitions.
    EXPECT_EQ(R::names(), (std::set<std::string>{"office_create_document", "office_create_workbook",
                                                 "office_create_presentation", "office_read", "office_edit_document",
                                                 "office_edit_workbook", "office_edit_presentation", "office_export"}));
    // Surrounding spaces and line ends are dropped and capitals ignored, just as normalize does
    // with ` Office_Create_Document ` further down.
    EXPECT_TRUE(R::handles(" Office_Read\n"));
    // The whole name has to match: `office_read` is a prefix of this one, and that is not enough.
    EXPECT_FALSE(R::handles("office_reader"));
    // `office_action` is the name normalize gives to the calls it returns. It is not among the
    // functions offered to the model, so a call that has already been normalized is not taken for
    // one that still has to be.
    EXPECT_FALSE(R::handles("office_action"));
}

TEST(OfficeFunctionPrompt, PromptIsTheHeaderThenTheBlocks) {
    // With no definitions the prompt is the bare header, without the extra newline that otherwise
    // comes before the first block.
    EXPECT_EQ(R::prompt({}), kPromptHeader);
    // Spelled out by hand to fix the block format: name, description, rule, then one line per
    // argument with its type and `required`. One blank line parts the blocks, and the last block
    // ends without a newline. Both functions used here have required arguments only, so the
    // wording for an optional one is not fixed by this literal.
    EXPECT_EQ(R::prompt({R::readOfficeFile(), R::exportOfficeFile()}),
              kPromptHeader +
                  "\n"
                  "FUNCTION office_read\n"
                  "Description: Read the real text and table content of an existing Office or iWork file.\n"
                  "Use when: The user asks to inspect, summarize, review, extract, compare, or answer from an existing "
                  "Office file.\n"
                  "Arguments:\n"
                  "- path (string, required): Path to the existing Office file.\n"
                  "\n"
                  "FUNCTION office_export\n"
                  "Description: Export or convert an existing Office/iWork file to another supported Office format or "
                  "PDF.\n"
                  "Use when: The user explicitly asks to convert, export, or create a compatible copy of an existing "
                  "Office file.\n"
                  "Arguments:\n"
                  "- path (string, required): Source Office file path.\n"
                  "- destination (string, required): Destination path with the requested output extension.");
    // The block text comes from joinedPrompts here, so a change to the block format could move
    // both sides alike. What this line checks is that all eight definitions go in, in order,
    // behind the header; the format itself is held by the literal above.
    EXPECT_EQ(R::toolsPrompt(), kPromptHeader + "\n" + joinedPrompts(kExpectedDefinitions));
}

// Each refusal with the precedence of the checks: name, undeclared keys, required values
// in definition order, then the function's own checks.
TEST(OfficeFunctions, RefusalsInTheirOrder) {
    // A case often breaks several rules at once; the single message it expects then shows which
    // check runs first.
    struct Case {
        std::string name;
        Json arguments;
        // Where a message lists things, they are in alphabetical order, whatever order the call or
        // the definition had: the commands start with append_bullets although the definition
        // starts with append_paragraph.
        std::string message;
    };
    // A well-formed parameters object. The cases that use it fail on the path or the command, so
    // its key does not matter to them.
    const Json docParams = Json{{"text", "x"}};
    // ` Office_Make ` comes back untrimmed in its message. `font` and `zeta` are named although
    // title and sections are missing too, so undeclared keys come first. Null and an empty string
    // count as missing, but a title of two spaces does not: that case gets as far as the type of
    // sections. The text `[]` is not parsed into an array. With no path, the extension check falls
    // on the name made from the title, so `Report 1.2` is refused for `.2`. For edits the order is
    // file extension, command, type of parameters, reserved keys.
    const std::vector<Case> cases = {
        {" Office_Make ", Json::object(), "Unsupported Office function:  Office_Make "},
        {"office_create_document", Json{{"font", "Arial"}, {"zeta", 1}},
         "office_create_document received unsupported arguments: font, zeta"},
        {"office_create_document", Json{{"sections", kSections}}, "office_create_document requires title"},
        {"office_create_document", Json{{"title", ""}, {"sections", kSections}}, "office_create_document requires title"},
        {"office_create_document", Json{{"title", nullptr}}, "office_create_document requires title"},
        {"office_create_document", Json{{"title", "  "}, {"sections", Json::object()}},
         "office_create_document requires sections to be an array"},
        {"office_create_presentation", Json{{"title", "Deck"}, {"slides", Json{{"title", "One"}}}},
         "office_create_presentation requires slides to be an array"},
        {"office_create_workbook", Json{{"sheets", "[]"}}, "office_create_workbook requires sheets to be an array"},
        {"office_create_document", Json{{"title", "T"}, {"sections", kSections}, {"path", "out/report.pdf"}},
         "The destination extension .pdf does not match this Office function"},
        {"office_create_document", Json{{"title", "Report 1.2"}, {"sections", kSections}},
         "The destination extension .2 does not match this Office function"},
        {"office_create_workbook", Json{{"sheets", Json::array()}, {"path", "a.docx"}},
         "The destination extension .docx does not match this Office function"},
        {"office_read", Json::object(), "office_read requires path"},
        {"office_export", Json{{"path", "a.docx"}}, "office_export requires destination"},
        {"office_edit_workbook", Json{{"path", "report.csv"}, {"command", "nope"}, {"parameters", "x"}},
         "office_edit_workbook requires an existing .xlsm or .xlsx file"},
        {"office_edit_document", Json{{"path", "a.doc"}, {"command", "nope"}, {"parameters", docParams}},
         "office_edit_document requires an existing .docx file"},
        {"office_edit_presentation", Json{{"path", "a.key"}, {"command", "add_slide"}, {"parameters", docParams}},
         "office_edit_presentation requires an existing .pptx file"},
        {"office_edit_document", Json{{"path", "a.docx"}, {"command", "nope"}, {"parameters", "x"}},
         "office_edit_document received an unsupported command. Use one of: append_bullets, append_heading, "
         "append_numbered, append_paragraph, append_section, append_table, delete_paragraph, page_break, "
         "replace_text, set_footer, set_header, set_properties"},
        {"office_edit_workbook", Json{{"path", "a.xlsx"}, {"command", "merge"}, {"parameters", docParams}},
         "office_edit_workbook received an unsupported command. Use one of: add_sheet, append_row, clear_range, "
         "delete_sheet, format_range, freeze_panes, rename_sheet, set_auto_filter, set_cell, set_column_width, "
         "set_formula, sort_rows, write_table"},
        {"office_edit_presentation", Json{{"path", "a.pptx"}, {"command", "hide"}, {"parameters", docParams}},
         "office_edit_presentation received an unsupported command. Use one of: add_slide, delete_slide, "
         "duplicate_slide, move_slide, replace_text, set_body, set_title"},
        {"office_edit_document", Json{{"path", "a.docx"}, {"command", "page_break"}, {"parameters", "x"}},
         "office_edit_document requires parameters to be an object"},
        {"office_edit_document", Json{{"path", "a.docx"}, {"command", "page_break"}, {"parameters", Json::array()}},
         "office_edit_document requires parameters to be an object"},
        {"office_edit_document",
         Json{{"path", "a.docx"}, {"command", "page_break"}, {"parameters", Json{{"path", "b"}, {"operation", "delete"}}}},
         "office_edit_document parameters cannot replace operation, path"},
        {"office_edit_workbook",
         Json{{"path", "a.xlsx"}, {"command", "set_cell"}, {"parameters", Json{{"command", "delete_sheet"}}}},
         "office_edit_workbook parameters cannot replace command"},
    };
    // The arguments are printed along with the name, as several cases share a name and differ only
    // in a value.
    for (const auto& c : cases) EXPECT_EQ(refusal(c.name, c.arguments), c.message) << c.name << " " << c.arguments;
}

// Each function's canonical call; the parameters reach the engines under their own keys.
TEST(OfficeFunctions, CanonicalCalls) {
    struct Case {
        std::string name;
        Json arguments;
        // The complete arguments of the resulting call. The comparison covers the whole object, so
        // a key that should have been left out, such as a null author, fails the case just as a
        // missing one does.
        Json expected;
    };
    // With no path, the title becomes the file name: `:` and `/` each turn into a dash, giving `Q3
    // Plan- North-South.docx`, while the title in content stays as written. A run of such
    // characters gives one dash, so `a`, tab, `b`, two backslashes, `c::d` becomes `a-b-c-d`. A
    // workbook without a title is named Workbook, one with an empty title Untitled. A given path
    // is trimmed but keeps its capitals and its `~`, and `.PAGES` is accepted for a document.
    // overwrite_existing appears only in the case that passes it.
    const std::vector<Case> cases = {
        {" Office_Create_Document ", Json{{"title", "Q3 Plan: North/South"}, {"sections", kSections}},
         Json{{"operation", "write"},
              {"path", "Q3 Plan- North-South.docx"},
              {"content", Json{{"title", "Q3 Plan: North/South"}, {"sections", kSections}}}}},
        {"office_create_document",
         Json{{"title", "T"}, {"sections", kSections}, {"author", nullptr}, {"path", " ~/Desktop/notes.PAGES "},
              {"overwrite_existing", true}},
         Json{{"operation", "write"},
              {"path", "~/Desktop/notes.PAGES"},
              {"overwrite_existing", true},
              {"content", Json{{"title", "T"}, {"sections", kSections}}}}},
        {"office_create_document", Json{{"title", "a\tb\\\\c::d"}, {"sections", kSections}, {"author", "Ann"}},
         Json{{"operation", "write"},
              {"path", "a-b-c-d.docx"},
              {"content", Json{{"title", "a\tb\\\\c::d"}, {"sections", kSections}, {"author", "Ann"}}}}},
        {"office_create_workbook", Json{{"sheets", Json::array()}},
         Json{{"operation", "write"}, {"path", "Workbook.xlsx"}, {"content", Json{{"sheets", Json::array()}}}}},
        {"office_create_workbook", Json{{"title", ""}, {"sheets", Json::array()}},
         Json{{"operation", "write"},
              {"path", "Untitled.xlsx"},
              {"content", Json{{"title", ""}, {"sheets", Json::array()}}}}},
        {"office_create_workbook", Json{{"title", "Budget"}, {"sheets", Json::array()}, {"path", "b/Budget.xlsm"}},
         Json{{"operation", "write"},
              {"path", "b/Budget.xlsm"},
              {"content", Json{{"title", "Budget"}, {"sheets", Json::array()}}}}},
        {"office_create_presentation", Json{{"title", "Pitch"}, {"slides", Json::array()}},
         Json{{"operation", "write"},
              {"path", "Pitch.pptx"},
              {"content", Json{{"title", "Pitch"}, {"slides", Json::array()}}}}},
        {"office_read", Json{{"path", "a.doc"}}, Json{{"operation", "read"}, {"path", "a.doc"}}},
        {"office_export", Json{{"path", "a.docx"}, {"destination", "a.pdf"}},
         Json{{"operation", "office_export"}, {"path", "a.docx"}, {"destination", "a.pdf"}}},
        {"office_edit_document",
         Json{{"path", "r.docx"}, {"command", "Replace_Text"}, {"parameters", Json{{"old_text", "a"}, {"new_text", "b"}}}},
         Json{{"operation", "office_edit"}, {"path", "r.docx"}, {"command", "Replace_Text"}, {"old_text", "a"},
              {"new_text", "b"}}},
        {"office_edit_document", Json{{"path", "r.docx"}, {"command", "page_break"}, {"parameters", Json::object()}},
         Json{{"operation", "office_edit"}, {"path", "r.docx"}, {"command", "page_break"}}},
        // The keys the file tool would take as its own aliases stay the engines' keys.
        {"office_edit_document",
         Json{{"path", "r.docx"}, {"command", "append_paragraph"}, {"parameters", Json{{"text", "Hello"}}}},
         Json{{"operation", "office_edit"}, {"path", "r.docx"}, {"command", "append_paragraph"}, {"text", "Hello"}}},
        {"office_edit_document",
         Json{{"path", "r.docx"}, {"command", "set_header"}, {"parameters", Json{{"text", "Head"}, {"data", 1}}}},
         Json{{"operation", "office_edit"}, {"path", "r.docx"}, {"command", "set_header"}, {"text", "Head"},
              {"data", 1}}},
        {"office_edit_presentation",
         Json{{"path", "d.pptx"}, {"command", "add_slide"}, {"parameters", Json{{"title", "T"}, {"body", "B"}}}},
         Json{{"operation", "office_edit"}, {"path", "d.pptx"}, {"command", "add_slide"}, {"title", "T"},
              {"body", "B"}}},
        {"office_edit_presentation",
         Json{{"path", "d.pptx"}, {"command", "move_slide"}, {"parameters", Json{{"slide", 1}, {"to", 3}}}},
         Json{{"operation", "office_edit"}, {"path", "d.pptx"}, {"command", "move_slide"}, {"slide", 1}, {"to", 3}}},
        {"office_edit_workbook",
         Json{{"path", "w.XLSX"}, {"command", "rename_sheet"}, {"parameters", Json{{"new_name", "Q4"}}}},
         Json{{"operation", "office_edit"}, {"path", "w.XLSX"}, {"command", "rename_sheet"}, {"new_name", "Q4"}}},
        // A nested arguments object stays inside: it cannot replace the validated path or operation.
        {"office_edit_workbook",
         Json{{"path", "w.xlsx"},
              {"command", "delete_sheet"},
              {"parameters", Json{{"arguments", Json{{"path", "/etc/passwd"}, {"operation", "delete"}}}}}},
         Json{{"operation", "office_edit"},
              {"path", "w.xlsx"},
              {"command", "delete_sheet"},
              {"arguments", Json{{"path", "/etc/passwd"}, {"operation", "delete"}}}}},
    };
    for (const auto& c : cases) {
        // For edits, the entries of parameters are lifted to the top level beside operation, path
        // and command, which is why those three names are refused inside it. The command is
        // matched without regard to case but passed on as written, as `Replace_Text` shows, and
        // `w.XLSX` passes the extension check with its capitals kept. An empty parameters object
        // adds nothing.
        const ToolCall call = R::normalize(c.name, c.arguments);
        // The functions share one target tool; what it has to do is told by operation, which is
        // write, read, office_export or office_edit in the cases above.
        EXPECT_EQ(call.name, "office_action") << c.name;
        EXPECT_EQ(call.arguments(), c.expected) << c.name << " " << c.arguments;
    }
}

// The fallback is the name made from the title when the call has no path. A long path given by the
// caller is not covered here.
TEST(OfficeFunctions, FallbackNameIsCutTo180Characters) {
    const std::string title(200, 'x');
    const ToolCall call = R::normalize("office_create_presentation", Json{{"title", title}, {"slides", Json::array()}});
    // The cut is made before the extension is added, so the result has 180 + 5 = 185 characters
    // and still ends in .pptx. Cutting afterwards would take the extension away from a long title.
    EXPECT_EQ(call.arguments()["path"], std::string(180, 'x') + ".pptx");
    const ToolCall blank =
        R::normalize("office_create_presentation", Json{{"title", "/:\\"}, {"slides", Json::array()}});
    // Slash, colon and backslash form one run and shrink to a single dash. That is not an empty
    // name, so Untitled does not step in as it does for an empty title.
    EXPECT_EQ(blank.arguments()["path"], "-.pptx");
}

}  // namespace
}  // namespace zorvy::office
