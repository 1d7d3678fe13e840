/*
 * Guesses which tool families a request concerns by testing its lower-cased text against shared
 * word lists and patterns. `inferredTools` first works out the Google, email, Microsoft and office
 * signals, because later rules use them to hold families back, and then adds families rule by
 * rule. One request can yield several families, and no rule looks at what another has already
 * inserted. `mentions` is a separate one-off test for a caller's own words.
 */
#include "agent/ToolFamilyInference.h"

#include "common/Text.h"

namespace zorvy {

using text::Regex;

namespace ToolFamilyInference {

namespace {

// Compiled matchers, grouped by the role a word plays in the rules of `inferredTools`. Everyday
// words such as "pages" or "send" sit in lists that count only together with another list, whereas
// one hit in `reminder` or `slack` is enough alone.
struct Lists {
    WordList google{{"google drive", "google doc", "google docs", "google document", "google sheet", "google sheets",
                     "google slide", "google slides", "gdrive"}};
    // Each list holds its English words, then the Russian and the Uzbek ones (a word ending in
    // "*" is a stem: those languages change the endings).
    WordList mail{{"email", "emails", "e-mail", "gmail", "inbox", "unread", "почт*", "письм*", "имейл*",
                   "электронн* почт*", "входящ*", "непрочитанн*", "pochta*", "xat", "xatni", "xatlar*", "xatga",
                   "o'qilmagan*"}};
    // "draft" is also a file verb, so it points to email only beside a word from `addressing`:
    // "draft a reply" gives gmail, "draft a report" gives files.
    WordList draft{{"draft", "drafts", "черновик*", "qoralama*"}};
    WordList addressing{{"reply", "recipient", "subject"}};
    WordList microsoft{{"microsoft 365", "office 365", "outlook", "onedrive", "sharepoint"}};
    WordList officeVerbs{{"create", "make", "write", "draft", "build", "prepare", "generate", "edit", "update",
                          "change", "format", "open", "read", "review", "save", "export", "import", "convert",
                          "design", "present", "add", "remove", "insert", "proofread", "polish", "repair", "put",
                          "turn", "place", "создай*", "создать", "сделай*", "напиши*", "подготов*", "составь*",
                          "сгенерир*", "отредактир*", "измени*", "обнови*", "открой*", "прочитай*", "прочти*",
                          "сохрани*", "экспортир*", "конвертир*", "преобразуй*", "добавь*", "вставь*", "оформи*",
                          "yarat*", "tuzib", "tuzing", "yozib", "yozing", "tayyorla*", "tahrirla*", "o'zgartir*",
                          "yangila*", "ochib", "oching", "o'qib", "o'qing", "saqla*", "eksport*", "qo'sh*",
                          "formatla*"}};
    // "word", "pages" and "numbers" are everyday words, so this list counts only when an office
    // verb is present too.
    WordList officeApplications{{"microsoft word", "microsoft excel", "microsoft powerpoint", "ms word", "ms excel",
                                 "ms powerpoint", "word document", "excel workbook", "excel spreadsheet",
                                 "powerpoint presentation", "powerpoint slide", "powerpoint deck", "pages document",
                                 "numbers spreadsheet", "keynote presentation", "keynote deck", "word", "excel",
                                 "powerpoint", "pages", "numbers", "keynote", "ворд*", "эксел*", "excel*",
                                 "powerpoint*"}};
    // Specific enough to count without a verb.
    WordList officePhrases{{"slide deck", "excel file", "excel sheet", "excel workbook", "word file", "word document",
                            "powerpoint file", "powerpoint presentation", "powerpoint slide", "pages document",
                            "numbers spreadsheet", "keynote presentation", "keynote deck"}};
    WordList applicationNames{
        {"microsoft word", "microsoft excel", "microsoft powerpoint", "word", "excel", "powerpoint", "pages",
         "numbers", "keynote"}};
    WordList documentKinds{{"workbook", "spreadsheet", "presentation", "таблиц*", "презентаци*", "jadval*",
                            "taqdimot*"}};
    // Adds verbs for handling existing files (delete, find, move) but lacks "build", "design" and
    // "present": "build a spreadsheet" reaches files through the office rule instead.
    WordList fileVerbs{{"create", "make",   "write",  "draft",  "prepare", "generate", "edit",      "update",
                        "change", "format", "open",   "read",   "review",  "save",     "delete",    "rename",
                        "organize", "organise", "download", "find", "search", "list",   "show",      "move",
                        "copy",   "duplicate", "attach", "export", "import", "convert", "unzip",    "zip",
                        "add",    "remove", "insert", "proofread", "polish", "repair", "put",       "turn",
                        "place",  "undo",   "redo",   "restore", "revert",
                        "создай*", "создать", "сделай*", "напиши*", "подготов*", "измени*", "обнови*", "открой*",
                        "прочитай*", "прочти*", "сохрани*", "удали*", "переименуй*", "упорядоч*", "скачай*",
                        "найди*", "найти", "поищи*", "покажи*", "перемести*", "скопируй*", "прикрепи*",
                        "экспортир*", "конвертир*", "распакуй*", "заархивир*", "добавь*", "вставь*", "отмени*",
                        "верни*", "восстанови*", "yarat*", "tuzib", "yozib", "yozing", "tayyorla*", "tahrirla*",
                        "o'zgartir*", "yangila*", "ochib", "oching", "o'qib", "o'qing", "saqla*", "o'chir*",
                        "nomini o'zgartir*", "yuklab ol*", "topib", "toping", "qidir*", "ko'rsat*", "ko'chir*",
                        "nusxala*", "biriktir*", "eksport*", "qo'sh*", "qaytar*", "tikla*"}};
    // "путь" and "пути" are written out because a stem "пут*" would also take "путешествие", a
    // journey.
    WordList fileNouns{{"file",        "files",     "folder",      "folders",       "directory",   "directories",
                        "document",    "documents", "note",        "notes",         "spreadsheet", "spreadsheets",
                        "workspace",   "filename",  "attachment",  "attachments",   "path",        "paths",
                        "report",      "reports",   "workbook",    "workbooks",     "presentation", "presentations",
                        "desktop",     "downloads",
                        "файл*",       "папк*",     "каталог*",    "документ*",     "заметк*",     "отчёт*",
                        "отчет*",      "таблиц*",   "презентаци*", "вложени*",      "путь",        "пути",
                        "рабоч* стол*", "загрузк*", "fayl*",       "jild*",         "papka*",      "hujjat*",
                        "hisobot*",    "jadval*",   "taqdimot*",   "biriktirma*",   "ish stol*"}};
    WordList filePhrases{{"my file", "my files", "this file", "these files", "the file", "the files", "my folder",
                          "my folders", "this folder", "the folder", "file path"}};
    WordList archive{{"unzip", "zip archive", "распакуй*", "zip-архив*", "arxivdan chiqar*"}};
    WordList build{{"build"}};
    WordList software{{"app", "application", "project", "package", "code", "software", "binary", "xcode", "swift",
                       "python", "javascript", "typescript", "rust", "java"}};
    // "команд*" alone would also be a team ("команда"): only a command to run counts.
    WordList terminal{{"terminal", "shell", "command", "script", "run", "execute", "install", "терминал*",
                       "командн* строк*", "выполни* команд*", "запусти* команд*", "скрипт*", "выполни*",
                       "запусти*", "установи*", "terminal*", "buyruq*", "skript*", "ishga tushir*", "bajar*",
                       "o'rnat*"}};
    WordList reminder{{"remind", "reminds", "reminded", "reminding", "reminder", "reminders", "напомни*",
                       "напоминани*", "eslat*"}};
    // The Russian case forms of "цель" are listed one by one since a stem "цел*" would also match
    // "целый", meaning whole.
    WordList goals{{"goal", "goals", "quest", "quests", "milestone", "milestones", "streak", "цель", "цели", "целей",
                    "целям", "целью", "целями", "целях", "квест*", "maqsad*"}};
    WordList telegram{{"telegram", "tg", "телеграм*", "telegram*"}};
    WordList instagram{{"instagram", "insta", "инстаграм*", "instagram*"}};
    WordList sending{{"dm", "forward", "post", "send", "tell", "отправ*", "пошли*", "напиши*", "перешли*", "yubor*",
                      "jo'nat*", "yoz", "yozib", "yozing"}};
    WordList replying{{"reply", "react", "ответь*", "javob ber*"}};
    WordList messages{{"message", "messages", "chat", "chats", "сообщени*", "чат*", "переписк*", "xabar*", "chat*",
                       "suhbat*"}};
    // Far too common alone; it counts only beside a `sending` word, as in "send the news to my
    // brother".
    WordList addressee{{"to"}};
    WordList calendar{{"calendar", "event", "events", "schedule", "scheduling", "appointment", "appointments", "gcal",
                       "availability", "busy", "agenda", "календар*", "событи*", "расписани*", "taqvim*",
                       "kalendar*", "tadbir*"}};
    WordList meeting{{"meeting", "meetings", "встреч*", "совещани*", "uchrashuv*", "yig'ilish*"}};
    // Written records of a meeting cancel a plain `meeting` hit, so that "open the meeting notes"
    // gives files and not calendar.
    WordList meetingRecords{{"meeting note", "meeting notes", "meeting minutes"}};
    WordList slack{{"slack"}};
    WordList discord{{"discord", "guild", "guilds"}};
    WordList xWords{{"twitter", "tweet", "tweets", "follower", "followers", "following", "bookmark", "bookmarks",
                     "timeline"}};

    // Needs a character before the "@" and a dot after it, so a bare handle such as "@name" is no
    // address.
    Regex emailAddress{"\\b[^\\s@]+@[^\\s@]+\\.[^\\s@]+\\b"};
    Regex usageQuestion{
        "^\\s*(?:(?:please|kindly)\\s+)?(?:how\\s+(?:do|can|should|would)\\s+i\\s+use\\b|how\\s+to\\s+use\\b|"
        "what\\s+(?:is|are)\\b|explain\\b|compare\\b|contrast\\b|difference\\s+between\\b|tell\\s+me\\s+about\\b|"
        "describe\\b|(?:can|could|would)\\s+you\\s+(?:explain\\b|describe\\b|tell\\s+me\\s+about\\b))",
        Regex::CaseInsensitive};
    // Takes the extension as a bare word too, so "merge the pdf" counts as well as "report.pdf";
    // the letter and digit guards keep "pdfs" out.
    Regex officeExtension{"(?:^|[^\\p{L}\\p{N}])(?:doc|docx|xls|xlsx|xlsm|ppt|pptx|pdf|csv|rtf)(?:$|[^\\p{L}\\p{N}])",
                          Regex::CaseInsensitive};
    // The lookahead leaves out "can you ...", normally a request for action: "can you create a
    // docx" is no question, while "can excel open csv" and "can you explain ..." are.
    Regex generalQuestion{
        "^\\s*(?:(?:please|kindly)\\s+)?(?:how\\s+(?:do|can|should|would)\\s+i\\b|how\\s+to\\b|"
        "what\\s+(?:is|are|can|does|do)\\b|(?:is|are|does|do|which)\\b|(?:can|could|would)\\s+(?!you\\b)|define\\b|"
        "explain\\b|compare\\b|contrast\\b|difference\\s+between\\b|tell\\s+me\\s+about\\b|describe\\b|"
        "(?:can|could|would)\\s+you\\s+(?:explain\\b|describe\\b|tell\\s+me\\s+about\\b))",
        Regex::CaseInsensitive};
    // Unlike `officeExtension` this demands the dot, because endings such as "go", "pages" or
    // "key" are ordinary words.
    Regex fileExtension{
        "\\.(?:txt|pdf|docx?|csv|md|xlsx?|xlsm|pptx?|odt|ods|odp|epub|json|zip|rtf|pages|numbers|key|py|swift|js|"
        "jsx|ts|tsx|html|css|go|rs|java|kt|rb|php|c|cc|cpp|h|hpp|toml|yaml|yml)\\b",
        Regex::CaseInsensitive};
    Regex reminderPhrase{"\\b(?:do\\s+not|don't)\\s+let\\s+me\\s+forget\\b|\\b(?:ping|nudge)\\s+me\\b",
                         Regex::CaseInsensitive};
};

const Lists& lists() {
    static const Lists l;
    return l;
}

}  // namespace

bool mentions(std::string_view text, const std::vector<std::string>& words) { return WordList(words).foundIn(text); }

std::set<ToolSelection> inferredTools(std::string_view request) {
    const Lists& L = lists();
    const std::string t = text::lowercased(request);
    std::set<ToolSelection> out;
    if (t.empty()) return out;

    const bool mentionsGoogle = L.google.foundIn(t);
    const bool googleRequested = mentionsGoogle && !L.usageQuestion.search(t);
    const bool hasAddress = L.emailAddress.search(t);
    // Email wins over files and messaging further down, so an address turns "send the report to
    // ..." into gmail alone.
    const bool emailRequested =
        L.mail.foundIn(t) || hasAddress || (L.draft.foundIn(t) && L.addressing.foundIn(t));
    // No family is inserted for Microsoft services; a hit only holds back files, calendar and
    // gmail, so "open my outlook inbox" gives an empty set.
    const bool mentionsMicrosoft = L.microsoft.foundIn(t);

    const bool officeVerb = L.officeVerbs.foundIn(t);
    const bool officeAppRequest = officeVerb && L.officeApplications.foundIn(t);
    const bool officePhrase = L.officePhrases.foundIn(t);
    const bool officeExtension = L.officeExtension.search(t);
    const bool isQuestion = L.generalQuestion.search(t);
    // Asking about an office product or format is not office work: "what is a pdf" selects
    // nothing. Only the office rule is switched off, so "what is in report.pdf" still gives files
    // through `fileExtension`.
    const bool officeQuestion =
        isQuestion && (officeExtension || officeAppRequest || officePhrase || L.applicationNames.foundIn(t));
    const bool officeRequested = !mentionsGoogle && !officeQuestion &&
                                 (officeExtension || officeAppRequest || officePhrase ||
                                  (officeVerb && L.documentKinds.foundIn(t)));

    if (googleRequested) out.insert(ToolSelection::google);
    // The three vetoes cover every path to files. "save this file to google drive" matches a verb,
    // a noun and a phrase, but gives google alone.
    if (!mentionsGoogle && !mentionsMicrosoft && !emailRequested &&
        (officeRequested || L.fileExtension.search(t) || (L.fileVerbs.foundIn(t) && L.fileNouns.foundIn(t)) ||
         L.filePhrases.foundIn(t) || L.archive.foundIn(t)))
        out.insert(ToolSelection::files);

    // "build the app" asks for a command, but in "build a powerpoint presentation for the project"
    // `officeRequested` is true, so only files comes out.
    const bool buildRequest = L.build.foundIn(t) && !officeRequested && L.software.foundIn(t);
    if (L.terminal.foundIn(t) || buildRequest) out.insert(ToolSelection::terminal);

    const bool remindersRequested = L.reminder.foundIn(t) || L.reminderPhrase.search(t);
    if (remindersRequested) out.insert(ToolSelection::reminders);
    if (L.goals.foundIn(t)) out.insert(ToolSelection::quests);

    // Reminders and emails often contain words of sending too. Without this test "remind me to
    // send a message" would add telegram to reminders.
    if (!remindersRequested && !emailRequested) {
        const bool mentionsInstagram = L.instagram.foundIn(t);
        const bool messaging = L.telegram.foundIn(t) || mentionsInstagram ||
                               (L.sending.foundIn(t) && (L.addressee.foundIn(t) || L.messages.foundIn(t))) ||
                               (L.replying.foundIn(t) && L.messages.foundIn(t));
        // At most one family is chosen here: Instagram when it is named, otherwise Telegram, which
        // is also the default when no service is named, as in "send a message".
        if (messaging) out.insert(mentionsInstagram ? ToolSelection::instagram : ToolSelection::telegram);
    }

    // Meeting records cancel only the plain meeting words; a calendar word still counts, so
    // "schedule a review of the meeting notes" includes calendar.
    const bool calendarRequested = L.calendar.foundIn(t) || (L.meeting.foundIn(t) && !L.meetingRecords.foundIn(t));
    if (calendarRequested && !mentionsMicrosoft) out.insert(ToolSelection::calendar);
    if (emailRequested && !mentionsMicrosoft) out.insert(ToolSelection::gmail);

    // Independent of the messaging rule, so "send a message on slack" gives both telegram and
    // slack.
    if (L.slack.foundIn(t)) out.insert(ToolSelection::slack);
    if (L.discord.foundIn(t)) out.insert(ToolSelection::discord);
    if (L.xWords.foundIn(t)) out.insert(ToolSelection::x);
    return out;
}

}  // namespace ToolFamilyInference
}  // namespace zorvy
