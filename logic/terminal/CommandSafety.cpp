#include "tools/ToolContractError.h"
#include "common/AgentSettings.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "common/UzbekApostrophes.h"
#include "files/PathResolver.h"
#include "terminal/CommandReview.h"
#include "terminal/Confinement.h"
#include "terminal/TerminalErrors.h"
#include "terminal/TerminalTools.h"

#include <algorithm>

namespace zorvy::terminal::TerminalTools {

namespace {

// Pattern offsets count bytes of the text as the pattern read it, with U+FFFD in place of
// each invalid sequence; the texts that are cut at those offsets are read the same way.

constexpr auto CI = text::Regex::CaseInsensitive;

const std::string kBlocked = "that privileged or system-destructive command is blocked";
const std::string kPipeToShell =
    "piping downloaded content directly into a shell/interpreter is blocked for safety. Download the script to a "
    "file first, then it can be inspected and run separately (e.g. `curl -fsSL <url> -o setup.sh` and then run `sh "
    "setup.sh` only if the request clearly calls for it).";
const std::string kMayChangeFiles =
    "this command may change files. Declare every intended output in 'writable_paths' so Zorvy AI can save a "
    "durable pre-command backup first.";
const std::string kUnknownDeletion =
    "this command deletes files whose names are only known when it runs, so no backup can be saved first. Name every "
    "file or folder it deletes in the command itself and declare them in 'writable_paths'.";
const std::string kRegistryRun =
    "running a package straight from its registry (npx of a package the project does not have, pnpm dlx, yarn dlx, "
    "bunx, pipx run, uvx) is blocked for safety: it downloads code and runs it unseen. Add the package to the "
    "project first (for example `npm install --save-dev <package>`) and run it from there; a new project is made "
    "with its scaffold (`npm create ...`).";
const std::string kUnseparated =
    "This single command string contains several commands joined only by spaces, so the shell cannot run it. "
    "Re-issue ONE command per terminal_action call (preferred), or join the steps with '&&'. Never place two "
    "commands next to each other separated only by a space.";

// Words that run the rest of their line as a command; privilege escalation hides behind them.
#define ZORVY_WRAPPERS "(?:env|command|exec|nice|nohup|time|xargs)"
#define ZORVY_SHELLS "(?:sh|bash|zsh|ksh|dash|fish|python3?|node|ruby|perl|php)"
#define ZORVY_DOWNLOADERS "(?:curl|wget|fetch)"

// A download whose output a shell or interpreter runs through a command or process
// substitution, or a substitution of a download run as the command itself.
const text::Regex& substitutedDownload() {
    static const text::Regex r(
        "(?:(?:^|[\\s;&|(])(?:[\\w./-]*/)?(?:" ZORVY_SHELLS "|eval|source)(?=\\s)|(?:^|[;&|\\n(]\\s*)\\.(?=\\s))"
        "[^\\n;&|]*(?:\\$\\(|<\\(|`)\\s*"
        "(?:sudo\\s+)?" ZORVY_DOWNLOADERS "\\b"
        "|(?:^|[;&|\\n(]\\s*)(?:\\$\\(|`)\\s*(?:sudo\\s+)?" ZORVY_DOWNLOADERS "\\b",
        CI);
    return r;
}

// A download piped on through further commands of the same pipeline into a shell.
const text::Regex& pipelineToShell() {
    static const text::Regex r("\\b" ZORVY_DOWNLOADERS "\\b[^\\n;&]*\\|&?\\s*(?:(?:sudo|" ZORVY_WRAPPERS
                               ")(?:\\s+-\\S+|\\s+\\w+=\\S*)*\\s+)*(?:[\\w./-]*/)?" ZORVY_SHELLS "\\b",
                               CI);
    return r;
}

// Privilege escalation after a grouping, a substitution or a wrapper command.
const text::Regex& wrappedEscalation() {
    static const text::Regex r("(?:^|[;&|\\n(`{]|\\$\\()\\s*(?:" ZORVY_WRAPPERS
                               "(?:\\s+(?:-\\S*|\\w+=\\S*|\\d+|\\{\\}))*\\s+)*(?:sudo|doas|su)(?:\\s|$)",
                               CI);
    return r;
}

const text::Regex& quotedText() {
    static const text::Regex r("'[^']*'|\"[^\"]*\"");
    return r;
}

const text::Regex& redirectThenCommand() {
    static const text::Regex r(
        "(?:>>?|<)\\s*[^\\s>|&;]+\\s+(?:python3?|echo|mkdir|rmdir|rm|cd|cat|npm|npx|yarn|pnpm|git|source|node|touch|"
        "mv|cp|ls|django-admin|pytest|curl|wget)(?=\\s|$)");
    return r;
}

const text::Regex& doubleManagePy() {
    static const text::Regex r("\\bmanage\\.py\\b.*\\bmanage\\.py\\b");
    return r;
}

const text::Regex& echoSegment() {
    static const text::Regex r("^\\s*echo\\b");
    return r;
}

const text::Regex& creationStep() {
    static const text::Regex r("\\b(?:mkdir|startproject|npm\\s+(?:create|init)|python3?\\s+-m\\s+venv|virtualenv)\\b",
                               CI);
    return r;
}

// Pieces between "&", "|", ";" and line breaks, empty ones dropped.
std::vector<std::string> segments(std::string_view command, std::string_view separators = "&|;\n") {
    std::vector<std::string> out;
    std::string current;
    for (char c : command) {
        if (separators.find(c) != std::string_view::npos) {
            if (!current.empty()) out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) out.push_back(current);
    return out;
}

std::vector<std::string> blankSeparatedWords(std::string_view segment) {
    std::vector<std::string> words;
    std::string current;
    for (char c : segment) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
            if (!current.empty()) words.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) words.push_back(current);
    return words;
}

std::string withoutQuotes(std::string word) {
    word.erase(std::remove_if(word.begin(), word.end(), [](char c) { return c == '"' || c == '\''; }), word.end());
    return word;
}

bool isSameOrAncestor(const std::string& candidate, const std::string& path) {
    if (candidate == "/") return true;
    return path == candidate ||
           (path.size() > candidate.size() && path.compare(0, candidate.size(), candidate) == 0 &&
            path[candidate.size()] == '/');
}

// True when the shell word names "/" or the home folder or one of their ancestors once
// expanded: "~", "$HOME", "${HOME}", absolute paths, with trailing "/", "/.", "/..", "/*"
// or "/.*" components.
bool namesRootOrHome(const std::string& rawWord, const std::string& home) {
    std::string word = withoutQuotes(rawWord);
    if (word.empty()) return false;
    for (const char* variable : {"${HOME}", "$HOME"}) {
        if (text::startsWith(word, variable)) {
            std::string expanded = home;
            expanded.append(word, std::string_view(variable).size());
            word = std::move(expanded);
            break;
        }
    }
    if (word == "~" || text::startsWith(word, "~/")) {
        std::string expanded = home;
        expanded.append(word, 1);
        word = std::move(expanded);
    }
    if (word.empty() || word.front() != '/') return false;
    std::vector<std::string> kept;
    for (const auto& part : text::split(word, "/")) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    // Globs that stand for every entry of the folder before them.
    while (!kept.empty() && (kept.back() == "*" || kept.back() == ".*")) kept.pop_back();
    for (const auto& part : kept)
        if (part.find_first_of("*?[") != std::string::npos) return false;
    if (kept.empty()) return true;  // "/" itself
    std::string location;
    for (const auto& part : kept) location.append("/").append(part);
    return isSameOrAncestor(location, home);
}

bool isCommandWord(const std::string& word, const char* name) {
    return word == name || text::endsWith(word, std::string("/") + name);
}

// The words of a request in the interface's three languages. Each list is alternatives of
// one regular expression; in the Uzbek one an apostrophe stands for any of the marks o‘, g‘
// and the tutuq belgisi are typed with (WordList's), or none. With `stems` every alternative
// takes any word characters after it, as inflection needs ("удали", "удалить", "o‘chiring").
std::string requestWords(std::string_view english, std::string_view russian, std::string_view uzbek, bool stems) {
    const std::string apostrophe = uzbekApostropheClass() + "?";
    const std::string tail = stems ? "\\w*\\b" : "\\b";
    return "\\b(?:" + std::string(english) + ")" + tail + "|(?<!\\w)(?:" + std::string(russian) + ")" + tail +
           "|(?<!\\w)(?:" + text::replaceAll(uzbek, "'", apostrophe) + ")" + tail;
}

}  // namespace

const std::vector<text::Regex>& hardBlockPatterns() {
    static const std::vector<text::Regex> patterns = [] {
        std::vector<text::Regex> out;
        out.emplace_back("(?:^|[;&|\\n]\\s*)(?:sudo|doas|su)(?:\\s|$)", CI);
        out.emplace_back("\\b(?:shutdown|reboot|halt)\\b", CI);
        out.emplace_back("\\bdiskutil\\s+(?:erase|partition|apfs\\s+delete)", CI);
        out.emplace_back("\\bmkfs(?:\\.|\\s)", CI);
        out.emplace_back("\\bdd\\s+[^\\n]*\\bof=/dev/", CI);
        out.emplace_back("\\brm\\s+[^\\n]*(?:--no-preserve-root|(?:^|\\s)/(?:\\s|$)|\\$HOME|~/?(?:\\s|$))", CI);
        out.emplace_back(":\\s*\\(\\s*\\)\\s*\\{\\s*:\\s*\\|\\s*:\\s*&\\s*\\}\\s*;\\s*:", CI);
        return out;
    }();
    return patterns;
}

// The same family of commands on this platform: privilege escalation through polkit, power
// state through systemd, and the partition and discard tools.
static const text::Regex& platformBlockPattern() {
    static const text::Regex r(
        "(?:^|[;&|\\n(`{]|\\$\\()\\s*(?:" ZORVY_WRAPPERS "(?:\\s+(?:-\\S*|\\w+=\\S*|\\d+))*\\s+)*pkexec(?:\\s|$)"
        "|\\bpoweroff\\b|\\bsystemctl\\s+(?:\\S+\\s+)*(?:suspend|hibernate|hybrid-sleep|suspend-then-hibernate)\\b"
        "|\\b(?:wipefs|sgdisk|sfdisk|parted|fdisk|blkdiscard)\\b",
        CI);
    return r;
}

const text::Regex& remotePipeToShell() {
    static const text::Regex r("\\b(?:curl|wget|fetch)\\b[^\\n|]*\\|\\s*(?:sudo\\s+|env\\s+)?(?:sh|bash|zsh|ksh|dash|"
                               "fish|python3?|node|ruby|perl|php)\\b",
                               CI);
    return r;
}

const text::Regex& mutatingCommand() {
    static const text::Regex r(
        "(?:^|[;&|\\n]\\s*)(?:rm|rmdir|mv|cp|mkdir|touch|chmod|chown|kill|pkill|killall)\\b|\\b(?:pip3?|npm|pnpm|yarn|"
        "brew)\\s+(?:install|uninstall|remove|update|upgrade)\\b|\\bgit\\s+(?:add|commit|push|pull|merge|rebase|reset|"
        "restore|checkout|switch|clean)\\b",
        CI);
    return r;
}

// The Russian stems of deleting, without the words that only share their beginning: "удалённый"
// (remote), "сотрудник", "стерео".
#define RU_DELETE "удал(?!ённ|енн)|стереть|стёр|стира|сотри|сотрите|сотрёт|сотрет|убер|снес"

const text::Regex& mutationRequest() {
    static const text::Regex r(
        requestWords(
            "run|execute|launch|start|install|uninstall|delete|remove|move|rename|copy|create|make|write|edit|change|"
            "update|upgrade|fix|build|configure|scaffold|finish|complete|continue|set\\s*up|stop|kill|commit|push|pull|"
            "merge|rebase|reset|restore|checkout|switch|clean|test|rebuild|recreate",
            "выполн|запуст|запуск|исполни|исполните|исполнить|старт|установ|инсталл|деинсталл|" RU_DELETE "|"
            "перемест|перенес|перенос|переимен|копир|скопир|созда|сдела|напиш|написа(?!н)|запиш|записа(?!н)|редакт|"
            "отредакт|поправ|измен|поменя|обнов|исправ|почин|собери|соберите|собрать|соберём|соберем|скомпил|"
            "компилир|настрой(?!к)|настроить|настраива|сконфигур|заверш|законч|додел|продолж(?!ительн)|останов|"
            "прекрат|убей|убейте|убить|убива|закоммит|коммит|запуш|отправ|подтян|смерж|слей|слейте|слить|объедин|"
            "перебазир|сброс|сбрось|восстанов|переключ|очист|почист|вычист|протестир|тестир|пересобер|пересобра|"
            "пересозд|инициализир|разверни|разверните|развернуть|развернём|развернем",
            "ishga\\s+tushir|tushir|bajar|ishlat(?!il)|yurgiz|boshla(?!ng'ich)|o'rnat|o'chir|olib\\s+tashla|"
            "yo'q\\s+qil|ko'chir|qayta\\s+nomla|nusxala|yarat|yozing|yozgin|yozib|yozish|yozingiz|tahrir|o'zgartir|almashtir|yangila|tuzat|to'g'rila|"
            "quring|qurgin|qurib|qurish|quringiz|yig'ing|yig'ib|yig'ish|kompil|sozla(?!ma)|tugat|yakunla|davom\\s+et|"
            "to'xtat|o'ldir|kommit|yubor|birlashtir|tikla|tozala|sina",
            true),
        CI);
    return r;
}

const text::Regex& commandLikelyWritesFiles() {
    static const text::Regex r(
        "(?:^|[;&|\\n]\\s*)(?:rm|rmdir|mv|cp|mkdir|touch|chmod|chown)\\b|(?:^|[^<])>>?\\s*[^&|]|\\b(?:tee|install|"
        "patch)\\b|\\bsed\\s+[^\\n]*\\s-i\\b|\\b(?:swift\\s+(?:build|test|run)|xcodebuild|make|cmake|ninja|cargo\\s+"
        "(?:build|test|run)|go\\s+(?:build|test|install)|pytest|django-admin|manage\\.py\\s+(?:migrate|collectstatic|"
        "makemigrations)|npm|pnpm|yarn|pip3?|brew|git\\s+(?:add|commit|push|pull|merge|rebase|reset|restore|checkout|"
        "switch|clean))\\b",
        CI);
    return r;
}

const text::Regex& createWorkingDirectory() {
    static const text::Regex r(
        requestWords("create|make|set\\s*up|initialize|initialise|scaffold|build",
                     "создай|создайте|создать|сделай|сделайте|сделать|настрой|настройте|настроить|инициализируй|"
                     "инициализируйте|собери|соберите|собрать",
                     "yarat|yarating|yaratgin|o'rnat|o'rnating|sozla|sozlang|qur|quring|tuzing",
                     false),
        CI);
    return r;
}

const text::Regex& explicitRebuildRequest() {
    static const text::Regex r(
        requestWords("recreate|rebuild|reset|start\\s+over|from\\s+scratch|delete\\s+and\\s+(?:recreate|rebuild|create)",
                     "пересоздай|пересоздайте|пересоздать|пересобери|пересоберите|пересобрать|сбрось|сбросьте|"
                     "сбросить|заново|с\\s+нуля|удали\\s+и\\s+(?:создай|пересоздай|собери)",
                     "qayta\\s+(?:qur|yarat)\\w*|qaytadan|noldan|asliga\\s+qaytar\\w*",
                     false),
        CI);
    return r;
}

const text::Regex& recursiveForceRm() {
    static const text::Regex r(
        "(?:^|&&|;)\\s*rm\\s+-(?=[A-Za-z]*r)(?=[A-Za-z]*f)[A-Za-z]+\\s+(\"[^\"]+\"|'[^']+'|[^\\s;&|]+)", CI);
    return r;
}

const std::set<std::string>& wipeTokens() {
    static const std::set<std::string> set{".", "..", "*", "./*", "../*"};
    return set;
}

const text::Regex& deletionRequest() {
    static const text::Regex r(
        requestWords("delete|remove|erase|wipe|clean|clear|purge|prune|discard|trash|unlink|rm|empty|get\\s+rid\\s+of|"
                     "uninstall|rebuild|recreate|reset|start\\s+over|from\\s+scratch",
                     RU_DELETE "|очист|почист|вычист|уничтож|избав|выброс|выбрось|опустош|деинсталл|сброс|"
                     "сбрось|пересобер|пересобра|пересозд|заново|с\\s+нуля",
                     "o'chir|olib\\s+tashla|tashla|yo'q\\s+qil|tozala|bo'shat|qayta\\s+(?:qur|yarat)|qaytadan|noldan|"
                     "asliga\\s+qaytar",
                     true),
        CI);
    return r;
}

void refuseReviewed(const CommandReview& review) {
    if (review.blocked) throw TerminalPermissionError(kBlocked);
    if (review.ownFolder)
        throw TerminalPermissionError("terminal commands must stay out of Zorvy AI's own folder " +
                                      review.ownFolder->string());
    if (review.wideSearchDeletion)
        throw TerminalPermissionError(
            "this command deletes what it matches throughout " + review.wideSearchDeletion->string() +
            " \u2014 almost always a forgotten \"cwd\". Pass the project folder as \"cwd\" (or start the search "
            "there) so the deletion stays inside it.");
    if (review.downloadRunByShell) throw TerminalPermissionError(kPipeToShell);
    if (review.registryRun) throw TerminalPermissionError(kRegistryRun);
}

void requireJournalledDeletions(const CommandReview& review, const std::vector<fs::path>& declared,
                                const Environment& env) {
    // What it writes where the review can see it lies in what it declared: a write elsewhere
    // would not be backed up first.
    if (!declared.empty()) {
        for (const auto& target : review.writeTargets) {
            const std::string t = target.string();
            if (text::startsWith(t, "/dev/") || text::startsWith(t, "/proc/") || confinement::isTemporary(target, env))
                continue;
            const bool covered = std::any_of(declared.begin(), declared.end(), [&](const fs::path& d) {
                return files::PathResolver::isInside(target, d);
            });
            if (!covered) throw TerminalPermissionError(kMayChangeFiles + " Not declared: " + t);
        }
    }
    if (review.unknownDeletionTarget) throw TerminalPermissionError(kUnknownDeletion);
    for (const auto& target : review.deletionTargets) {
        // The temporary folders are scratch space: nothing there is backed up.
        if (confinement::isTemporary(target, env)) continue;
        const bool covered = std::any_of(declared.begin(), declared.end(), [&](const fs::path& d) {
            return files::PathResolver::isInside(target, d);
        });
        if (!covered) throw TerminalPermissionError(kMayChangeFiles);
    }
}

const std::set<std::string>& commandWords() {
    static const std::set<std::string> set{"python", "python3", "echo", "mkdir", "rmdir", "rm",    "cd",
                                           "cat",    "npm",     "npx",  "yarn",  "pnpm",  "git",   "source",
                                           "node",   "touch",   "mv",   "cp",    "ls",    "django-admin",
                                           "pytest", "curl",    "wget"};
    return set;
}

bool removesRootOrHome(std::string_view command, const fs::path& homeFolder) {
    const std::string home = standardizedPath(homeFolder).string();
    // Braces group commands, except in the one parameter expansion that names the home.
    const std::string unbraced = text::replaceAll(command, "${HOME}", "$HOME");
    for (const auto& segment : segments(unbraced, "&|;\n(){}`")) {
        auto words = blankSeparatedWords(segment);
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::string word = withoutQuotes(words[i]);
            if (isCommandWord(word, "rm")) {
                for (std::size_t j = i + 1; j < words.size(); ++j)
                    if (!text::startsWith(words[j], "-") && namesRootOrHome(words[j], home)) return true;
                break;
            }
            if (isCommandWord(word, "find")) {
                const bool deletes =
                    std::any_of(words.begin() + i + 1, words.end(), [](const std::string& w) { return w == "-delete"; });
                if (!deletes) break;
                for (std::size_t j = i + 1; j < words.size(); ++j) {
                    const std::string& w = words[j];
                    if (w == "-H" || w == "-L" || w == "-P") continue;
                    if (text::startsWith(w, "-") || w == "!" || w == "(") break;
                    if (namesRootOrHome(w, home)) return true;
                }
                break;
            }
        }
    }
    return false;
}

void validateCommand(std::string_view command, const Json& explicitUserRequest, const Environment& env) {
    if (command.empty()) throw ToolContractError("A terminal command is required");
    if (text::graphemeCount(command) > maxCommandChars)
        throw ToolContractError("Terminal commands are limited to 4000 characters");
    if (command.find('\0') != std::string_view::npos)
        throw ToolContractError("Terminal commands cannot contain null bytes");
    for (const auto& pattern : hardBlockPatterns())
        if (pattern.search(command)) throw TerminalPermissionError(kBlocked);
    if (wrappedEscalation().search(command) || platformBlockPattern().search(command) ||
        removesRootOrHome(command, env.homeDirectory()))
        throw TerminalPermissionError(kBlocked);
    // What the shell would run, read word by word: escalation and destruction behind wrappers,
    // paths, quoting and variables, the system's own folders, and generated programs.
    const CommandReview review = reviewCommand(command, std::nullopt, env);
    if (review.blocked || review.ownFolder || review.wideSearchDeletion) refuseReviewed(review);
    if (remotePipeToShell().search(command) || pipelineToShell().search(command) ||
        substitutedDownload().search(command) || review.downloadRunByShell)
        throw TerminalPermissionError(kPipeToShell);
    if (review.registryRun) throw TerminalPermissionError(kRegistryRun);
    if (looksLikeUnseparatedCommands(command)) throw MalformedCommandError(kUnseparated);
    const std::string request = latestUserText(explicitUserRequest);
    const std::string unrequested =
        platformWording("the command changes the Mac, but the user did not clearly request that change");
    // A bulk deletion reaches files nobody named, so only a request to delete lifts it.
    if (review.bulkDeletion && !deletionRequest().search(request)) throw TerminalPermissionError(unrequested);
    if (!mutatingCommand().search(command) && !review.changes) return;
    if (mutationRequest().search(request)) return;
    throw TerminalPermissionError(unrequested);
}

bool looksLikeUnseparatedCommands(std::string_view command) {
    if (command.find("<<") != std::string_view::npos) return false;
    for (const auto& raw : segments(command)) {
        const std::string segment = quotedText().replaceAll(raw, " '' ");
        if (redirectThenCommand().search(segment)) return true;
        if (doubleManagePy().search(segment)) return true;
        if (echoSegment().search(segment)) continue;
        // A command word counts only as a whole word, and not as the module of "-m" or as
        // the subcommand right after a tool that takes one.
        static const std::set<std::string> subcommandTools{"git", "npm", "npx", "pnpm", "yarn"};
        int count = 0;
        std::string previous;
        for (const auto& word : blankSeparatedWords(segment)) {
            if (commandWords().count(word) && previous != "-m" && !subcommandTools.count(previous)) ++count;
            if (count >= 2) return true;
            previous = word;
        }
    }
    return false;
}

bool rmWipesCurrentDirectory(std::string_view command) {
    for (const auto& segment : segments(command)) {
        std::vector<std::string> words;
        for (const auto& w : text::split(segment, " "))
            if (!w.empty()) words.push_back(w);
        if (words.empty() || words.front() != "rm") continue;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (text::startsWith(words[i], "-")) continue;
            std::string word = words[i];
            if (!word.empty() && word.back() == '/') word.pop_back();
            if (wipeTokens().count(word)) return true;
        }
    }
    return false;
}

std::optional<std::string> destructiveRebuildTarget(std::string_view raw) {
    const std::string command = text::sanitizeUtf8(raw);
    for (const auto& match : recursiveForceRm().allMatches(command)) {
        if (!creationStep().search(std::string_view(command).substr(match.end))) continue;
        std::string target = match.group(1).value_or("");
        auto isQuote = [](char c) { return c == '"' || c == '\''; };
        while (!target.empty() && isQuote(target.front())) target.erase(0, 1);
        while (!target.empty() && isQuote(target.back())) target.pop_back();
        return target;
    }
    return std::nullopt;
}

std::vector<fs::path> writableTargets(const std::optional<Json>& raw, const fs::path& cwd, const Environment& env) {
    std::vector<std::string> entries;
    if (raw && raw->is_array()) {
        for (const auto& element : *raw) entries.push_back(plainText(element));
    } else if (raw && raw->is_string()) {
        for (const auto& piece : text::split(raw->get_ref<const std::string&>(), ","))
            if (!piece.empty()) entries.push_back(piece);
    }
    const fs::path root = resolvedFileRoot(env);
    std::vector<fs::path> out;
    for (const auto& entry : entries) {
        const std::string trimmed = text::trimWhitespaceAndNewlines(entry);
        if (trimmed.empty()) continue;
        fs::path location = resolveInsideRoot(Json(trimmed), cwd, "declared writable paths", env);
        for (const auto& target : files::PathResolver::creationTargets(location, root))
            if (std::find(out.begin(), out.end(), target) == out.end()) out.push_back(target);
    }
    return out;
}

}  // namespace zorvy::terminal::TerminalTools
