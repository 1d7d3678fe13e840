/*
 * Decides from the words of one request which tool families and function groups to offer. Two
 * sources are merged first: catalogue matches, which give ids and sometimes a family, and the
 * families inferred from keywords. The flags are then worked out from those ids, the families and
 * the word lists, with exclusions where one reading of a word has to beat another. The file flag
 * comes after the office and text recognition flags because it yields to them. The compiled word
 * lists are the only state kept between calls.
 */
#include "agent/CapabilityActivation.h"

#include "agent/ToolCapabilityCatalog.h"
#include "agent/ToolFamilyInference.h"
#include "common/Text.h"

namespace zorvy::CapabilityActivation {

namespace {

using text::Regex;

struct Lists {
    // Beats every memory test below: "don't let me forget the call" contains "forget" but asks for
    // a reminder, not for a saved fact.
    Regex reminderPattern{"\\b(?:do\\s+not|don't)\\s+let\\s+me\\s+forget\\b|\\b(?:ping|nudge)\\s+me\\b",
                          Regex::CaseInsensitive};
    // Each list holds its English words, then the Russian and the Uzbek ones (a word ending in
    // "*" is a stem).
    WordList memoryWords{{"remember", "memorize", "memorise", "forget", "forgot", "eslab qol*", "unut*", "запомни*",
                          "помни", "помнишь", "забудь*", "yodda tut*", "yodingda*"}};
    // Up to 30 characters may stand between the verb and the noun, so "show my saved memories"
    // matches.
    Regex memoryInspection{"\\b(?:what|which|show|list|delete|remove)\\b.{0,30}\\b(?:memory|memories)\\b",
                           Regex::CaseInsensitive};
    WordList workdayPhrases{{"workday", "morning briefing", "daily briefing", "work briefing", "what needs attention",
                             "today's priorities", "todays priorities", "рабоч* день", "рабоч* дня",
                             "утренн* сводк*", "ish kun*", "ertalabki brifing*"}};
    // Counts only together with a word from briefingSources: "overview of my inbox" qualifies,
    // "overview of Rome" does not.
    WordList briefingWords{{"briefing", "overview", "priorities", "брифинг*", "сводк*", "обзор*", "приоритет*",
                            "brifing*", "sharh*", "ustuvor*"}};
    WordList briefingSources{{"inbox", "calendar", "messages", "tasks", "agenda", "входящ*", "почт*", "календар*",
                              "сообщени*", "задач*", "pochta*", "taqvim*", "xabar*", "vazifa*"}};
    WordList microsoftWords{{"microsoft 365", "office 365", "outlook", "onedrive", "sharepoint"}};
    Regex definitionQuestion{
        "^\\s*(?:(?:please|kindly)\\s+)?(?:what\\s+is|define|explain|tell\\s+me\\s+about|how\\s+to\\s+use)\\b",
        Regex::CaseInsensitive};
    WordList personalMicrosoft{{"my outlook", "my onedrive", "my sharepoint", "my inbox", "my email", "my calendar",
                                "my files", "unread"}};
    WordList scanWords{{"ocr", "scanned", "scan", "screenshot", "receipt", "form", "скан*", "скриншот*",
                        "снимок экрана", "чек", "чека", "чеке", "квитанци*", "skan*", "skrinshot*", "chek*",
                        "kvitansiya*"}};
    WordList scanVerbs{{"read", "extract", "recognize", "recognise", "transcribe", "summarize", "summarise",
                        "analyze", "analyse", "convert", "прочитай*", "прочти*", "извлеки*", "распознай*",
                        "распознать", "перепиши*", "расшифруй*", "перескажи*", "проанализир*", "преобразуй*",
                        "o'qib", "o'qing", "ajratib", "tanib", "tahlil*", "matnini ol*"}};
    // The extension must stand apart from letters and digits, as in "plan.docx". "pages",
    // "numbers" and "key" also match as ordinary words, so a match never switches office on by
    // itself.
    Regex officeExtension{
        "(?:^|[^\\p{L}\\p{N}])(?:doc|docx|xls|xlsx|xlsm|ppt|pptx|rtf|pages|numbers|key)(?:$|[^\\p{L}\\p{N}])",
        Regex::CaseInsensitive};
    WordList officeVerbs{{"create",  "make",   "write",   "draft",    "build",     "prepare", "generate",
                          "edit",    "update", "change",  "format",   "open",      "read",    "review",
                          "save",    "export", "import",  "convert",  "design",    "present", "add",
                          "remove",  "insert", "proofread", "polish", "repair",    "put",     "turn",
                          "inspect", "summarize", "summarise", "extract", "compare", "analyze", "analyse",
                          "создай*", "создать", "сделай*", "напиши*", "подготов*", "составь*", "сгенерир*",
                          "отредактир*", "измени*", "обнови*", "открой*", "прочитай*", "прочти*", "сохрани*",
                          "экспортир*", "конвертир*", "преобразуй*", "добавь*", "вставь*", "оформи*",
                          "проанализир*", "сравни*", "yarat*", "tuzib", "tuzing", "yozib", "yozing", "tayyorla*",
                          "tahrirla*", "o'zgartir*", "yangila*", "ochib", "oching", "o'qib", "o'qing", "saqla*",
                          "eksport*", "qo'sh*", "formatla*", "tahlil*", "solishtir*"}};
    WordList officeNouns{{"excel file", "excel sheet", "excel workbook", "word file", "word document",
                          "powerpoint file", "powerpoint presentation", "powerpoint slide", "slide deck", "workbook",
                          "spreadsheet", "presentation", "таблиц*", "презентаци*", "слайд*", "jadval*",
                          "taqdimot*", "slayd*"}};
    WordList fileFinding{{"find", "search", "locate", "list", "matching filename", "matching filenames",
                          "show me its name", "show me their names", "найди*", "найти", "поищи*", "поиск*",
                          "перечисли*", "topib", "toping", "qidir*", "ro'yxat*"}};
    // One of these words is enough to mean file management, while a fileMove word also needs a
    // filePlace word.
    WordList fileHistory{{"undo", "redo", "restore", "revert", "отмени*", "верни*", "восстанови*", "откати*",
                          "bekor qil*", "qaytar*", "tikla*"}};
    WordList fileMove{{"move", "copy", "rename", "delete", "put", "перемести*", "скопируй*", "переименуй*",
                       "удали*", "положи*", "ko'chir*", "nusxala*", "nomini o'zgartir*", "o'chir*"}};
    WordList filePlace{{"folder", "directory", "icloud drive", "downloads", "trash", "backup", "version", "папк*",
                        "каталог*", "загрузк*", "корзин*", "резервн*", "верси*", "jild*", "papka*", "zaxira*",
                        "versiya*"}};
    WordList officeApplications{{"microsoft word", "microsoft excel", "microsoft powerpoint", "ms word", "ms excel",
                                 "ms powerpoint", "word document", "excel workbook", "excel spreadsheet",
                                 "powerpoint presentation", "powerpoint slide", "powerpoint deck", "slide deck",
                                 "workbook", "spreadsheet", "presentation", "pages document", "numbers spreadsheet",
                                 "keynote presentation", "keynote deck", "word", "excel", "powerpoint", "pages",
                                 "numbers", "keynote", "ворд*", "эксел*", "excel*", "powerpoint*", "таблиц*",
                                 "презентаци*", "jadval*", "taqdimot*"}};
    WordList documentWords{{"document", "report", "документ*", "отчёт*", "отчет*", "доклад*", "hujjat*",
                            "hisobot*"}};
    // A run of separators becomes one space, so "slide-deck" and "slide__deck" both meet the entry
    // "slide deck".
    Regex separators{"[_-]+"};
};

const Lists& lists() {
    // Compiled on the first request rather than at program start; later calls only read it.
    static const Lists l;
    return l;
}

}  // namespace

AutoCapabilityActivation autoCapabilityActivation(std::string_view request) {
    const Lists& L = lists();
    const std::string lowered = text::lowercased(request);
    const std::string spaced = L.separators.replaceAll(lowered, " ");

    AutoCapabilityActivation a;
    std::set<std::string> ids;
    // Every match leaves its id, but a family only when its manifest names one, so a flag can be
    // on without a matching entry in selections.
    for (const auto& m : ToolCapabilityCatalog::retrieve(request, 12)) {
        ids.insert(m.manifest.id);
        if (m.manifest.selection) a.selections.insert(*m.manifest.selection);
    }
    // Families are only added, never withdrawn: files stays selected even when office ends up on
    // and fileSystem off.
    for (ToolSelection s : ToolFamilyInference::inferredTools(lowered)) a.selections.insert(s);
    // Word lists are looked up in the text with separators turned into spaces, patterns in the
    // lower-cased text that still has its hyphens and underscores.
    const auto has = [&](const WordList& list) { return list.foundIn(spaced); };
    const auto matches = [&](const Regex& pattern) { return pattern.search(lowered); };
    const auto id = [&](const char* name) { return ids.count(name) > 0; };
    const auto selected = [&](ToolSelection s) { return a.selections.count(s) > 0; };

    a.memory = !matches(L.reminderPattern) &&
               (id("memory") || has(L.memoryWords) || matches(L.memoryInspection));
    a.workday = id("workday") || has(L.workdayPhrases) || (has(L.briefingWords) && has(L.briefingSources));
    // A question about the product itself stays off, one about the user's own data does not: "what
    // is outlook" gives false, "what is in my outlook" gives true through "my outlook".
    a.microsoft = (id("microsoft") || has(L.microsoftWords)) &&
                  (!matches(L.definitionQuestion) || has(L.personalMicrosoft));
    // "read this receipt" has a word from each list; "receipt" alone needs the catalogue match.
    a.ocr = id("ocr") || (has(L.scanWords) && has(L.scanVerbs));
    // "undo" is enough alone, and "move it to the downloads folder" has both a move and a place.
    // "put a title on it" has no place, so it can still count as office work.
    const bool fileManagement = has(L.fileHistory) || (has(L.fileMove) && has(L.filePlace));
    const bool fileFinding = has(L.fileFinding);
    // With files selected, "create a report" passes by its verb and document word. "find the
    // spreadsheet" has only a noun, which a finding word cancels, while "find and edit the
    // spreadsheet" passes because "edit" is an office verb.
    const bool officeByInference =
        selected(ToolSelection::files) && !fileManagement &&
        (has(L.officeVerbs) || (has(L.officeNouns) && !fileFinding)) &&
        (matches(L.officeExtension) || has(L.officeApplications) || has(L.documentWords));
    // This route has no verb test, so a finding word blocks it even when the request also contains
    // an office verb.
    const bool officeByCatalogue = id("office") && !fileManagement && !fileFinding;
    a.office = officeByInference || officeByCatalogue;
    // A catalogue match on files keeps this on whatever the other flags say; a files family alone
    // gives way to office and ocr, so both must be settled before this line.
    a.fileSystem = id("files") || (selected(ToolSelection::files) && !a.office && !a.ocr);
    a.telegram = id("telegram") || selected(ToolSelection::telegram);
    a.instagram = id("instagram") || selected(ToolSelection::instagram);
    return a;
}

}  // namespace zorvy::CapabilityActivation
