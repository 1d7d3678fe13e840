/*
 * Reads a shell command line without running it and records what it would do: deletions, writes,
 * network use, downloaded code being run, and reasons to block. reviewCommand builds one Reviewer,
 * calls script on the text, then finish, and last asks for the write targets. script splits the
 * text into commands and passes them to command; invoke then peels off wrappers until a handler
 * for the program itself takes over. Program text found inside a command goes back to script one
 * level deeper. Findings gather in the review field and in private lists shared by the whole run,
 * so the closing steps must come last.
 */
#include "terminal/CommandReview.h"

#include "common/AgentSettings.h"
#include "common/Text.h"
#include "files/FileSystemItems.h"
#include "files/FolderGrants.h"
#include "terminal/CommandWords.h"
#include "terminal/Confinement.h"
#include "terminal/ProcessRunner.h"
#include "terminal/ShellReader.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace zorvy::terminal {

namespace {

using namespace review;
using shell::Word;

// A working folder as far as the text tells it. Unspecified means no folder was given, unknown
// means a move could not be followed, and path has a meaning only when kind is known. The first
// two differ in removed: a relative target in an unknown folder counts as an unknown deletion
// target, while in an unspecified one it does not.
struct Place {
    enum Kind { unspecified, known, unknown } kind = unspecified;
    fs::path path;
};

// What a handler needs to know about the command around a program. The two pointers borrow from
// the Reading that lives inside script, so a Context must not outlive that call.
struct Context {
    const shell::Command* command = nullptr;
    const shell::Reading* reading = nullptr;
    // Position of the command in reading->commands. The pipeline helpers compare it with
    // pipelineFirst to find what stands before this command in the same pipe.
    std::size_t index = 0;
    Place place;
    // Set by invoke when it passes through xargs. The program then also receives names that are
    // not among its words, which is why simple asks xargsTargets for them.
    bool viaXargs = false;
    // Set by find for the program after -exec. Operands holding "{}" are then left out by the
    // remover, because find records its own starting points once it learns that the program
    // deletes.
    bool inFindExec = false;
    // The text xargs puts each input name in place of (-I, -i, --replace), when given.
    std::string replaceString;
};

// What an invocation turned out to do, for the find and xargs that run it.
struct Effect {
    // Raised by removers such as rm. When find gets it back from an -exec program it treats the
    // whole search as a deletion, just as with -delete.
    bool deletes = false;
    bool changes = false;
};

// One object judges one command text. The variables, the clone and download lists and the lookup
// budget are shared by nested script calls, so text inside "sh -c" sees a folder that an earlier
// command cloned. The environment is held by reference and must outlive the object.
class Reviewer {
public:
    // The order of the steps matters. The environment's variables go in first, so the emplace of
    // shell-set names further down leaves a value already there as it is, while PWD is overwritten
    // at the end to agree with the starting folder.
    Reviewer(const Environment& env, const std::optional<fs::path>& cwd) : env_(env) {
        for (const auto& [name, value] : TerminalTools::terminalEnvironment(std::nullopt, env))
            variables_[name] = shell::Variable{value, true, {}};
        // Links are resolved here because target() resolves them too. Without this, a home folder
        // reached through a link would be spelled in two ways and the comparison of parts would
        // miss it.
        const fs::path home = files::resolveSymlinks(standardizedPath(env.homeDirectory()));
        protectedFolders_.push_back(components(home));
        // "~" expands to the child's $HOME, which may name another folder than the account's.
        auto shellHome = variables_.find("HOME");
        // A HOME that is missing or relative falls back to the account's folder. Either way the
        // entry exists and is absolute from here on, which changedDirectory and container rely on
        // when they use at().
        if (shellHome != variables_.end() && fs::path(shellHome->second.value).is_absolute()) {
            const fs::path other = files::resolveSymlinks(standardizedPath(shellHome->second.value));
            shellHome->second.value = other.string();
            // When the two homes differ, both are protected: "~" in the text leads to the shell's
            // one, while a path written out may name the account's.
            if (other != home) protectedFolders_.push_back(components(other));
        } else {
            variables_["HOME"] = shell::Variable{home.string(), true, {}};
        }
        // A relative file root is taken as lying below the home folder: with home /home/u and root
        // "work", the protected folder is /home/u/work.
        const fs::path root = AgentSettings::fileRoot(env);
        protectedFolders_.push_back(
            components(files::resolveSymlinks(standardizedPath(root.is_absolute() ? root : home / root))));
        for (const auto& own : files::FolderGrants::systemOwnFolders(env)) ownFolders_.push_back(own);
        for (const auto& t : confinement::temporaryFolders(env)) temporaryFolders_.push_back(t.string());
        // Variables the shell sets by itself when the environment does not: only known when it runs.
        for (const char* name : {"SHELL", "BASH", "BASH_ARGV0", "BASH_COMMAND", "BASH_SOURCE", "BASHPID", "ZSH_NAME",
                                 "ZSH_ARGZERO", "ZSH_SCRIPT", "_", "OLDPWD", "PPID", "SHLVL", "HOSTNAME", "REPLY",
                                 "OPTARG", "FUNCNAME", "RANDOM", "SRANDOM"})
            variables_.emplace(name, shell::Variable{"", false, {}});
        // With no folder given, base_ stays unspecified and PWD is entered as a variable whose
        // value is not known, so a word that uses $PWD is not read as if it were empty.
        if (cwd) {
            base_.kind = Place::known;
            base_.path = *cwd;
            variables_["PWD"] = shell::Variable{cwd->string(), true, {}};
        } else {
            variables_["PWD"] = shell::Variable{"", false, {}};
        }
    }

    // Judges the commands of a text in the order they stand. Callers inside the class pass the
    // depth of the current command plus one, so text nested in text ends at maxDepth, where it is
    // blocked and not read further.
    void script(std::string_view text, int depth, const Place& place) {
        if (depth > shell::maxDepth) {
            review.blocked = true;
            return;
        }
        shell::Reading reading = shell::read(text, variables_, depth);
        // An incomplete reading blocks, but the commands that were read are still gone through
        // below, so the other findings are filled in as well.
        if (!reading.complete) review.blocked = true;
        for (const auto& f : reading.functions)
            if (forksItself(f, depth)) review.blocked = true;
        // A stack of folders by nesting depth. Take "cd a; (cd b; ls); ls" with depths 0, 1, 1, 0:
        // the first cd pushes a at 0, the second pushes a/b at 1, and the last ls pops back to a.
        // The bottom entry sits at depth - 1, below the commands of this text, so the first cd
        // adds an entry and leaves the starting folder in place.
        std::vector<std::pair<int, Place>> places{{depth - 1, place}};
        for (std::size_t i = 0; i < reading.commands.size(); ++i) {
            const auto& c = reading.commands[i];
            while (places.size() > 1 && places.back().first > c.depth) places.pop_back();
            Context ctx;
            ctx.command = &c;
            ctx.reading = &reading;
            ctx.index = i;
            ctx.place = places.back().second;
            command(c, ctx);
            // The move is applied after the command was judged. In "cd x > log" the file log
            // therefore lies in the old folder, as the shell would have it, and the next command
            // starts in x.
            if (auto moved = changedDirectory(c, ctx.place)) {
                // A second cd at the same depth replaces the entry. Pushing another one would
                // leave two entries for one depth, and the older would stay behind under it.
                if (places.back().first == c.depth) {
                    places.back().second = *moved;
                } else {
                    places.emplace_back(c.depth, *moved);
                }
            }
        }
    }

    const Place& base() const { return base_; }

    // A function that starts itself more than once at a time (a fork bomb: ":(){ :|:& };:").
    bool forksItself(const shell::Function& f, int depth) const {
        // The body is read one level deeper than the text around it, so at the limit there is
        // nothing left to read and the function is taken as harmless to this test; script still
        // blocks text beyond the limit by itself.
        if (depth >= shell::maxDepth) return false;
        const auto body = shell::read(f.body, variables_, depth + 1);
        const auto& all = body.commands;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto& c = all[i];
            if (c.words.empty() || c.words.front().unknown || shell::commandName(c.words.front().text) != f.name)
                continue;
            // True when the next command is fed by this one: it is piped in and belongs to the
            // same pipeline. In ":|:&" the first ":" is caught by this, before its neighbour is
            // looked at.
            const bool pipesOn =
                i + 1 < all.size() && all[i + 1].pipedIn && all[i + 1].pipelineFirst == c.pipelineFirst;
            // Plain recursion, where a function calls itself in sequence, does not count. The call
            // must run beside its caller, in the background or on either side of a pipe.
            if (c.background || c.pipedIn || pipesOn) return true;
        }
        return false;
    }

    // After the whole text is read: a downloaded file that the same command runs as a program.
    void finish() {
        // A file of a clone run by the same command: the clone's code run unseen.
        for (const auto& ran : ranPaths_) {
            // The leading "./" goes because cloned() stores its folders without it. After a clone
            // into "tool", a run of "./tool/run.sh" becomes "tool/run.sh" and starts with "tool/".
            std::string path = ran;
            while (text::startsWith(path, "./")) path = path.substr(2);
            // Once the command went into a clone, a relative path with a slash counts as one of
            // the clone's files. An absolute path is left to the folder comparison below and to
            // the download check.
            if (insideClone_ && !path.empty() && path.front() != '/') review.downloadRunByShell = true;
            for (const auto& folder : clonedFolders_)
                if (text::startsWith(path, folder + "/")) review.downloadRunByShell = true;
        }
        // The clone check stands before this return because it does not depend on downloads. From
        // here on at least one saved file, or one with an unknown name, exists.
        if (downloadedFiles_.empty() && !unknownDownload_) return;
        // A name only known when it runs may be the download's.
        if (ranUnknownFile_ || (unknownDownload_ && !ranFiles_.empty())) review.downloadRunByShell = true;
        // Files are compared by name without their folder: a download saved as /tmp/a.sh matches a
        // run of ./a.sh. Two different files that share a name count as the same one.
        for (const auto& ran : ranFiles_)
            if (std::find(downloadedFiles_.begin(), downloadedFiles_.end(), ran) != downloadedFiles_.end())
                review.downloadRunByShell = true;
    }

    CommandReview review;

private:
    // ---- places and targets ----

    std::optional<Target> target(const Word& w, const Place& place) const {
        // Turns a word into path parts, each marked as literal or pattern. Nothing comes back for
        // an unknown or empty word, or for a relative one without a known folder, and callers must
        // take that as "cannot be placed", not as "nothing there".
        if (w.unknown || w.text.empty()) return std::nullopt;
        fs::path p(w.text);
        if (!p.is_absolute()) {
            if (place.kind != Place::known) return std::nullopt;
            p = place.path / p;
        }
        Target t;
        for (const auto& part : p) {
            const std::string s = part.string();
            if (s == "/" || s.empty() || s == ".") continue;
            // Drops the part before it, together with its pattern mark so the two lists stay the
            // same length. "/home/u/../x" gives home, x; at the root there is nothing to drop and
            // ".." is ignored.
            if (s == "..") {
                if (!t.parts.empty()) {
                    t.parts.pop_back();
                    t.pattern.pop_back();
                }
                continue;
            }
            t.parts.push_back(s);
            // Both conditions are needed: a star in a word that the shell does not expand is an
            // ordinary character of the name.
            t.pattern.push_back(w.glob && hasPatternCharacter(s));
        }
        // Links in the fixed part are followed, so a link cannot hide what it names.
        std::size_t fixed = 0;
        while (fixed < t.parts.size() && !t.pattern[fixed]) ++fixed;
        fs::path literal("/");
        for (std::size_t i = 0; i < fixed; ++i) literal /= t.parts[i];
        const auto resolved = components(files::resolveSymlinks(literal));
        Target out;
        for (const auto& part : resolved) {
            out.parts.push_back(part);
            out.pattern.push_back(false);
        }
        for (std::size_t i = fixed; i < t.parts.size(); ++i) {
            out.parts.push_back(t.parts[i]);
            out.pattern.push_back(t.pattern[i]);
        }
        return out;
    }

    // The protected folders are the account's home, the shell's HOME when it differs, and the file
    // root. The whole target is handed over, pattern marks included, because a target can reach
    // such a folder through a pattern as well as by name.
    bool isProtected(const Target& t) const {
        return std::any_of(protectedFolders_.begin(), protectedFolders_.end(),
                           [&](const auto& folder) { return reaches(t, folder); });
    }

    // Notes the first own folder that the target lies in (or, for a removal, contains).
    void checkOwn(const Target& t, bool removes) {
        // The first finding stays. A later target in another own folder does not replace it.
        if (review.ownFolder) return;
        const std::string literal = t.literal().string();
        for (const auto& own : ownFolders_) {
            // Writing counts when the target is the own folder or lies in it. Removal also counts
            // from above, because deleting a parent takes the own folder along.
            if (isSameOrBelow(literal, own.string()) || (removes && reaches(t, components(own)))) {
                review.ownFolder = own;
                return;
            }
        }
    }

    // A changed file or folder: own folders refused, raw devices and the kernel's files blocked.
    void changed(const Word& w, const Place& place, bool output = true) {
        // The word is tested as written and again below once its links are followed. The first
        // test also covers words that target() cannot place, and the second finds a device or
        // kernel file behind a link. With output false, as for the source of a cp, just the
        // own-folder check applies.
        if (output && !w.unknown && (isRawDevice(w.text) || isKernelFile(standardizedPath(w.text).string())))
            review.blocked = true;
        if (auto t = target(w, place)) {
            const std::string literal = t->literal().string();
            if (output && (isRawDevice(literal) || isKernelFile(literal))) review.blocked = true;
            checkOwn(*t, false);
            if (output) writeTargets_.push_back(literal);
        } else if (output) {
            // An output without a place is not lost: this flag makes onlyTemporaryWrites answer
            // false for the whole command.
            unseenWrites_ = true;
        }
    }

    // An output that changes nothing of the user's: the null device, a terminal, an open
    // descriptor, or a file in a temporary folder.
    bool harmlessSink(const Word& w, const Place& place) const {
        if (w.unknown) return false;
        static const Names sinks{"/dev/null", "/dev/stdout", "/dev/stderr", "/dev/tty", "/dev/zero", "/dev/full"};
        if (sinks.count(w.text) || text::startsWith(w.text, "/dev/fd/") || text::startsWith(w.text, "/dev/pts/") ||
            text::startsWith(w.text, "/proc/self/fd/") || text::startsWith(w.text, "/proc/thread-self/fd/"))
            return true;
        if (!w.text.empty() && std::all_of(w.text.begin(), w.text.end(), [](char ch) {
                return std::isdigit(static_cast<unsigned char>(ch)) || ch == '-';
            }))
            return true;  // >&2, >&-
        // A target that cannot be placed does not count as a sink, so the caller treats it as a
        // real change.
        auto t = target(w, place);
        return t && isTemporary(t->literal().string());
    }

    // A write the review cannot place: the command then needs its writes declared.
    void writesUnseen() {
        review.writesFiles = true;
        unseenWrites_ = true;
    }

    // A deleted location. `whole` is false for a search that deletes only the entries it
    // matches below the location: one that starts at the home folder, the file root or above
    // is refused as aimed too wide rather than as a wipe.
    void removed(const Word& w, const Place& place, bool bulk, bool whole = true) {
        // Callers pass bulk where the words do not list the files one by one, as with find, xargs,
        // rsync --delete and git clean.
        review.changes = review.writesFiles = true;
        if (bulk) review.bulkDeletion = true;
        if (w.unknown) {
            // With no readable name there is nothing to check or to list, so the unknown target is
            // the whole finding.
            review.unknownDeletionTarget = true;
            return;
        }
        if (isRawDevice(w.text)) review.blocked = true;
        auto t = target(w, place);
        if (!t) {
            // A relative name after a move that could not be followed might be anywhere. With an
            // unspecified folder the target is not called unknown; there just the unseen write is
            // noted.
            if (place.kind == Place::unknown && !fs::path(w.text).is_absolute()) review.unknownDeletionTarget = true;
            unseenWrites_ = true;
            return;
        }
        // Removing a protected folder as a whole blocks: "rm -r ~" or "find ~ -delete". "find ~
        // -name x -delete" comes with whole false and lands in wideSearchDeletion instead, which
        // keeps the first such location.
        if (whole && isProtected(*t)) review.blocked = true;
        if (!whole && isProtected(*t)) {
            if (!review.wideSearchDeletion) review.wideSearchDeletion = t->literal();
        } else {
            checkOwn(*t, true);
        }
        // Listed even when the command was just blocked, so the report names what was aimed at.
        // Duplicates are possible here; reviewCommand sorts and removes them.
        review.deletionTargets.push_back(t->literal());
        writeTargets_.push_back(t->literal().string());
    }

    // Tells where cd, pushd, popd or chdir leaves the shell. Nothing means "not a move" and the
    // folder stays as it is, while a Place of kind unknown is a real answer that replaces the old
    // folder.
    std::optional<Place> changedDirectory(const shell::Command& c, const Place& place) const {
        if (c.words.empty()) return std::nullopt;
        const std::string& head = c.words.front().text;
        if (head != "cd" && head != "pushd" && head != "popd" && head != "chdir") return std::nullopt;
        std::size_t k = 1;
        while (k < c.words.size() && isOption(c.words[k].text)) ++k;
        if (k < c.words.size() && c.words[k].text == "--") ++k;
        Place out;
        out.kind = Place::unknown;
        // The folders pushed earlier are not tracked, so popd leads to an unknown place.
        if (head == "popd") return out;
        // Without an operand the move goes to HOME. The constructor made sure that this entry
        // exists and is absolute.
        if (k >= c.words.size()) {
            out.kind = Place::known;
            out.path = variables_.at("HOME").value;
            return out;
        }
        const Word& w = c.words[k];
        // "cd -" returns to OLDPWD, which is not tracked here, so it counts as a move to an
        // unknown place.
        if (w.unknown || w.text == "-") return out;
        fs::path p(w.text);
        if (p.is_absolute()) {
            out.kind = Place::known;
            out.path = standardizedPath(p);
        } else if (place.kind == Place::known) {
            out.kind = Place::known;
            out.path = standardizedPath(place.path / p);
        } else {
            // An unspecified folder stays unspecified and an unknown one stays unknown; a relative
            // step cannot make either of them known.
            out.kind = place.kind;  // relative to a folder not known here
        }
        return out;
    }

    // ---- programs named by a lookup ----

    // What a substitution prints when it only looks programs or paths up (which, command -v,
    // type, whereis, basename, dirname, realpath, readlink, pwd, printenv), as the words the
    // shell makes of it; nothing when what it prints cannot be known.
    std::optional<std::vector<std::string>> lookupOutput(const std::string& inner, const Place& place) const {
        // The substitution is read just below the depth limit, and the loop accepts commands at
        // exactly this depth. A command in a nested shell or substitution has another depth and
        // makes the answer unknown.
        constexpr int depth = shell::maxDepth - 1;
        const auto reading = shell::read(inner, variables_, depth);
        if (!reading.complete || reading.commands.empty()) return std::nullopt;
        std::vector<std::string> printed;
        for (std::size_t i = 0; i < reading.commands.size(); ++i) {
            const auto& c = reading.commands[i];
            // One lookup after another: no pipes, nothing nested, no background.
            if (c.depth != depth || c.pipedIn || c.background || c.words.empty()) return std::nullopt;
            // Looks ahead, because the first command of a pipe is not itself piped in. In "which a
            // | head" it is the second command that gives the pipe away.
            if (i + 1 < reading.commands.size() && reading.commands[i + 1].pipedIn) return std::nullopt;
            for (const auto& w : c.words)
                if (w.unknown || w.glob) return std::nullopt;
            // One lookup that cannot be answered makes the whole output unknown, since the words
            // after it would shift.
            auto names = lookedUp(c.words, place);
            if (!names) return std::nullopt;
            printed.insert(printed.end(), names->begin(), names->end());
        }
        // Printed text is cut at blanks as the shell does with an unquoted substitution: the path
        // "/opt/my tool" becomes the two words "/opt/my" and "tool".
        std::vector<std::string> words;
        for (const auto& p : printed)
            for (const auto& w : text::split(p, " "))
                if (!w.empty()) words.push_back(w);
        return words;
    }

    // The names or paths one lookup command prints.
    std::optional<std::vector<std::string>> lookedUp(const std::vector<Word>& words, const Place& place) const {
        // Works out the output from the words alone; no program is run. Words are first sorted
        // into options and arguments, where "--" turns the rest into arguments.
        const std::string head = shell::commandName(words.front().text);
        std::vector<std::string> options;
        std::vector<std::string> arguments;
        std::string suffix;
        for (std::size_t j = 1; j < words.size(); ++j) {
            const std::string& t = words[j].text;
            if (t == "--") {
                for (++j; j < words.size(); ++j) arguments.push_back(words[j].text);
                break;
            }
            // The suffix option takes the next word as its value. It also implies that several
            // names may follow, so "-a" is noted as if it had been written.
            if (head == "basename" && (t == "-s" || t == "--suffix") && j + 1 < words.size()) {
                suffix = words[++j].text;
                options.push_back("-a");
                continue;
            }
            if (isOption(t)) {
                options.push_back(t);
            } else {
                arguments.push_back(t);
            }
        }
        // True for a letter inside a cluster of short options or for the long name when one is
        // given, so "-av" answers to 'a' as "-a" does.
        auto has = [&](char letter, std::string_view longName = {}) {
            return std::any_of(options.begin(), options.end(), [&](const std::string& o) {
                return clusterHas(o, letter) || (!longName.empty() && o == longName);
            });
        };
        std::vector<std::string> out;
        // The names are returned as they were asked for and not searched on the PATH: "which
        // python3" yields "python3". That is enough, since invoke judges a program by its name.
        if (head == "which" || head == "type" || head == "whereis") return arguments;
        if (head == "command") {
            if (!has('v') && !has('V')) return std::nullopt;  // it runs the program
            return arguments;
        }
        if (head == "basename") {
            if (arguments.empty()) return std::nullopt;
            const bool multiple = has('a', "--multiple");
            // Without -a the second argument is a suffix to cut, not a name: "basename /x/run.sh
            // .sh" keeps one argument and prints "run".
            if (!multiple && arguments.size() > 1) {
                suffix = arguments[1];
                arguments.resize(1);
            }
            for (const auto& a : arguments) {
                std::string base = shell::commandName(a);
                // The suffix is cut only if something is left of the name. With the suffix ".sh",
                // "run.sh" becomes "run" while ".sh" stays ".sh".
                if (!suffix.empty() && base.size() > suffix.size() && text::endsWith(base, suffix))
                    base.resize(base.size() - suffix.size());
                out.push_back(base);
            }
            return out;
        }
        if (head == "dirname") {
            // Trailing slashes go first, otherwise "/usr/bin/" would give "/usr/bin". With them
            // gone it gives "/usr"; "tool" has no slash and gives ".", and "/tool" gives "/".
            for (std::string a : arguments) {
                while (a.size() > 1 && a.back() == '/') a.pop_back();
                const auto slash = a.rfind('/');
                out.push_back(slash == std::string::npos ? "." : slash == 0 ? "/" : a.substr(0, slash));
            }
            return out;
        }
        if (head == "realpath" || head == "readlink") {
            for (const auto& a : arguments) {
                fs::path p(a);
                if (!p.is_absolute()) {
                    // A relative path in a folder that is not known is passed on as written. Its
                    // last part still names the program, though a link behind it is not followed.
                    if (place.kind != Place::known) {
                        out.push_back(a);
                        continue;
                    }
                    p = place.path / p;
                }
                out.push_back(files::resolveSymlinks(standardizedPath(p)).string());
            }
            return out;
        }
        if (head == "pwd") {
            if (place.kind != Place::known) return std::nullopt;
            out.push_back(place.path.string());
            return out;
        }
        if (head == "printenv") {
            if (arguments.empty()) return std::nullopt;
            for (const auto& a : arguments) {
                auto v = variables_.find(a);
                // A variable that is not set prints nothing and is skipped. One that is set but
                // known only at run time makes the whole answer unknown.
                if (v == variables_.end()) continue;
                if (!v->second.known) return std::nullopt;
                out.push_back(v->second.value);
            }
            return out;
        }
        return std::nullopt;
    }

    // The words a program word stands for when its program is named by lookups: one list for
    // each way the lookups may answer (any of the names found first, or none). Nothing when
    // the program cannot be known.
    std::optional<std::vector<std::vector<std::string>>> namedPrograms(const Word& w, const Place& place) const {
        if (w.substitutions.empty()) return std::nullopt;
        // The simple case: the word is one substitution and nothing else, so its output alone
        // supplies the program and perhaps some arguments.
        if (w.text.empty() && w.unknownParts == 1 && w.substitutions.size() == 1) {
            auto names = lookupOutput(w.substitutions.front(), place);
            if (!names) return std::nullopt;
            std::vector<std::vector<std::string>> out;
            // Drops one more name from the front on each round. The names a and b give the lists
            // [a, b], [b] and [], and the empty one stands for a lookup that found nothing, where
            // the word after it becomes the program.
            for (std::size_t i = 0; i <= names->size(); ++i)
                out.emplace_back(names->begin() + static_cast<std::ptrdiff_t>(i), names->end());
            return out;
        }
        // A path whose last part is written out after lookups: "$(pwd)/build.sh".
        const std::string tail = w.text.substr(std::min(w.knownTail, w.text.size()));
        // The written end must hold a slash, so that it fixes the file name by itself, and each
        // unknown part must come from a substitution. An unknown variable in the word would make
        // the counts differ.
        if (tail.find('/') == std::string::npos || w.unknownParts != static_cast<int>(w.substitutions.size()))
            return std::nullopt;
        // Each command in the substitutions must be a program that locates things. If another kind
        // could print the front part, the written tail would say little about what is started.
        for (const auto& inner : w.substitutions)
            for (const auto& n : commandNames(inner).heads)
                if (!locators().count(n)) return std::nullopt;
        return std::vector<std::vector<std::string>>{{tail}};
    }

    // ---- program text ----

    // Substitutions in a word the shell runs as program text: a download is refused as such,
    // generated text as blocked.
    // Returns true when a substitution downloads.
    bool programWord(const Word& w) {
        // Raises findings for text that will be run as a program; the word's own text is left to
        // the caller, which passes it to script or interpreterCode. A true result tells invoke
        // that the download is already recorded.
        bool downloads = false;
        for (const auto& inner : w.substitutions) {
            for (const auto& n : commandNames(inner).all) {
                // Uses the names behind wrappers too, so "$(env curl x)" is found as well as
                // "$(curl x)".
                if (downloaders().count(n)) downloads = review.downloadRunByShell = true;
                if (generators().count(n) || generators().count(withoutVersion(n)) || compressors().count(n))
                    review.blocked = true;
            }
            // The files whose text it becomes, for a download saved by the same command.
            for (const auto& c : shell::read(inner, variables_, shell::maxDepth - 1).commands) {
                // "$(<get.sh)" puts the file's text into the program without a reader such as cat,
                // so the redirect's target counts as a file that is run.
                for (const auto& r : c.redirects)
                    if (r.op == "<") ranFile(r.target);
                if (c.words.empty()) continue;
                static const Names readers{"cat", "head", "tail", "tac", "more", "less"};
                // With "sh -c "$(cat get.sh)"" the file get.sh is noted as run, and finish can
                // then match it with an earlier "curl -o get.sh".
                if (!readers.count(shell::commandName(c.words.front().text))) continue;
                for (std::size_t j = 1; j < c.words.size(); ++j)
                    if (!isOption(c.words[j].text)) ranFile(c.words[j]);
            }
        }
        return downloads;
    }

    // A file run as a program, or read as program text.
    void ranFile(const Word& w) {
        // A name known only at run time sets a flag. finish treats that as a run of the download
        // whenever the same command saved one.
        if (w.unknown) {
            ranUnknownFile_ = true;
        } else if (!w.text.empty()) {
            // Kept in two forms: the bare name is compared with the saved downloads, and the full
            // text with the folders of clones.
            ranFiles_.push_back(shell::commandName(w.text));
            ranPaths_.push_back(w.text);
        }
    }

    // A file a download is saved to.
    void downloadedTo(const Word& w) {
        if (w.unknown) {
            // "-" means standard output and the null device keeps nothing, so neither leaves a
            // file that could be run later; raw devices are passed over here as well.
            unknownDownload_ = true;
        } else if (!w.text.empty() && w.text != "-" && !isRawDevice(w.text) && w.text != "/dev/null") {
            downloadedFiles_.push_back(shell::commandName(w.text));
        }
    }

    // The name a download of `url` is saved under when no name is given.
    void downloadedFromAddress(const Word& url) {
        if (url.unknown) {
            unknownDownload_ = true;
            return;
        }
        std::string path = url.text;
        const auto scheme = path.find("://");
        // Scheme and host are cut off first, otherwise the host would be taken for a file name. An
        // address of a host alone leaves an empty path and ends as "index.html".
        if (scheme != std::string::npos) {
            const auto slash = path.find('/', scheme + 3);
            path = slash == std::string::npos ? std::string() : path.substr(slash);
        }
        // The query goes before the last slash is looked for, because it may hold slashes itself:
        // "/a/get.sh?from=b/c" is cut to "/a/get.sh" and gives "get.sh".
        path = path.substr(0, path.find_first_of("?#"));
        std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        downloadedFiles_.push_back(name.empty() ? "index.html" : name);
    }

    // A downloader's output files: named by its options, or after the address.
    void downloadOutputs(const std::string& name, const std::vector<Word>& words, std::size_t k, const Context& ctx) {
        // Redirects count for whatever downloader was started, also for those without a table of
        // option letters below, which return early.
        for (const auto& r : ctx.command->redirects)
            if (r.writes()) downloadedTo(r.target);
        // One-letter options that take a value, and the letters that name the output file.
        std::string valued;
        std::string output;
        // Set where the file gets its name from the address: from the start for wget, aria2c and
        // fetch, by an option for curl and the httpie family.
        bool remoteName = false;
        const bool httpie = name == "http" || name == "https" || name == "httpie" || name == "xh";
        if (name == "curl") {
            valued = "AbcCdDeEFHKmoPQrtTuUwxXyYz";
            output = "o";
        } else if (name == "wget" || name == "wget2") {
            valued = "aBDeiIlOoPQRtTUwX";
            output = "O";
            remoteName = true;
        } else if (name == "aria2c" || name == "fetch") {
            valued = "dijlNoOsx";
            output = "o";
            remoteName = true;
        } else if (httpie) {
            valued = "aAopv";
            output = "o";
        } else {
            return;
        }
        bool named = false;
        std::vector<Word> addresses;
        for (std::size_t j = k + 1; j < words.size(); ++j) {
            const std::string& t = words[j].text;
            if (t == "--output" || t == "--output-document" || t == "--out") {
                if (j + 1 < words.size()) downloadedTo(words[++j]);
                named = true;
                continue;
            }
            if (text::startsWith(t, "--output=") || text::startsWith(t, "--output-document=") ||
                text::startsWith(t, "--out=")) {
                // A copy of the word with the option name cut off. Copying keeps the unknown flag,
                // so "--output=$X" still counts as an unknown download file.
                Word out = words[j];
                out.text = t.substr(t.find('=') + 1);
                downloadedTo(out);
                named = true;
                continue;
            }
            if (t == "--remote-name" || t == "--remote-name-all" || (httpie && (t == "--download" || t == "-d"))) {
                remoteName = true;
                continue;
            }
            if (text::startsWith(t, "--")) continue;
            if (isShortCluster(t) && !words[j].unknown) {
                // Walks a cluster until a letter takes a value; the rest of the word is that
                // value, or else the next word. In "-sSLo out" the letters s, S and L take none,
                // and o takes "out" and names the output. In "-oout" the value is the attached
                // "out".
                for (std::size_t c = 1; c < t.size(); ++c) {
                    if (name == "curl" && t[c] == 'O') remoteName = true;
                    if (valued.find(t[c]) == std::string::npos) continue;
                    const bool names = output.find(t[c]) != std::string::npos;
                    Word value = words[j];
                    if (c + 1 < t.size()) {
                        value.text = t.substr(c + 1);
                    } else if (j + 1 < words.size()) {
                        value = words[++j];
                    } else {
                        // The letter wants a value but the words have ended, so there is nothing
                        // to record.
                        break;
                    }
                    if (names) {
                        downloadedTo(value);
                        named = true;
                    }
                    break;
                }
                continue;
            }
            addresses.push_back(words[j]);
        }
        // A file name given by an option wins. Names are taken from the addresses only if none was
        // given.
        if (remoteName && !named)
            for (const auto& a : addresses) downloadedFromAddress(a);
    }

    // True when an earlier command of its pipeline downloads.
    bool downloadUpstream(const Context& ctx) const {
        // Looks at the words of the commands between the start of the pipeline and this one, not
        // just at their first word, so "env curl x | sh" is found. An ordinary argument that
        // equals a downloader's name counts too.
        if (!ctx.command->pipedIn) return false;
        const auto& all = ctx.reading->commands;
        for (std::size_t i = ctx.command->pipelineFirst; i < ctx.index && i < all.size(); ++i)
            for (const auto& w : all[i].words)
                if (downloaders().count(shell::commandName(w.text))) return true;
        return false;
    }

    // The program names of a text's commands: the first word of each in `heads`, and every
    // name through wrappers in `all`.
    struct ProgramNames {
        std::vector<std::string> heads;
        std::vector<std::string> all;
    };

    // Finds program names without judging them, so it can run on text that is only being asked
    // about. It is const and raises no findings.
    ProgramNames commandNames(const std::string& inner) const {
        ProgramNames out;
        const auto reading = shell::read(inner, variables_, shell::maxDepth - 1);
        static const Names wrappers{"env",    "command", "exec",   "nohup", "nice", "time", "timeout",
                                    "stdbuf", "busybox", "toybox", "xargs", "sudo", "doas", "setsid"};
        for (const auto& c : reading.commands) {
            bool first = true;
            for (std::size_t j = 0; j < c.words.size(); ++j) {
                const Word& w = c.words[j];
                if (w.text == "command" && j + 1 < c.words.size() &&
                    (clusterHas(c.words[j + 1].text, 'v') || clusterHas(c.words[j + 1].text, 'V'))) {
                    out.all.push_back("command");
                    if (first) out.heads.push_back("command");
                    break;  // it names a program, it does not run one
                }
                // An unknown word is entered as an empty name and ends the command, because what
                // follows it may be an argument or another program.
                if (w.unknown) {
                    out.all.push_back("");
                    if (first) out.heads.push_back("");
                    break;
                }
                // Options, assignments and plain numbers are passed over as arguments of a
                // wrapper. "timeout 5 curl x" puts timeout into heads and all, skips 5, adds curl
                // to all and stops, since curl is no wrapper.
                if (isOption(w.text) || w.text.find('=') != std::string::npos ||
                    std::all_of(w.text.begin(), w.text.end(),
                                [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
                    continue;
                const std::string n = shell::commandName(w.text);
                out.all.push_back(n);
                if (first) out.heads.push_back(n);
                first = false;
                if (!wrappers.count(n)) break;
            }
            // An echo with -e or a backslash can build characters from escapes, so it is listed as
            // printf too and is treated like it by programWord.
            if (!c.words.empty() && c.words.front().text == "echo") {
                for (const auto& w : c.words)
                    if (w.text == "-e" || w.text.find('\\') != std::string::npos) out.all.push_back("printf");
            }
        }
        return out;
    }

    // Judges the code by patterns over its text; it is not parsed and the order of the matches
    // plays no part. Several patterns raise a finding only together with a second one. At the end
    // the strings in the code are read as shell commands if the code can start a program.
    void interpreterCode(const std::string& code, const Context& ctx) {
        static const text::Regex decoding(
            "b(?:64|32|16|85)decode|a85decode|base64|unhexlify|fromhex|decode\\(\\s*['\"](?:hex|base64|rot.?13|zlib|"
            "bz2)"
            "|codecs\\.decode|(?:zlib|bz2|lzma|gzip)\\.decompress|marshal\\.loads|pickle\\.loads|"
            "\\bpack\\s*\\(\\s*['\"][hHuUmMwW]|\\bunpack\\s*\\(\\s*['\"][mMuU]|\\batob\\s*\\(|Buffer\\.from\\s*\\("
            "|fromCharCode|\\bchr\\s*\\(|\\\\x[0-9a-fA-F]{2}[^\\n]*\\\\x[0-9a-fA-F]{2}|decode_base64|strrev|str_rot13|"
            "gzinflate|gzuncompress|hex2bin|\\[::-1\\]|\\.reverse\\(",
            text::Regex::CaseInsensitive);
        static const text::Regex running(
            "\\b(?:exec|eval|system|popen|spawn|execSync|spawnSync|execFile|subprocess|Popen|check_output|check_call|"
            "shell_exec|passthru|proc_open|pcntl_exec|Function|compile|open3|__import__|child_process|run|call)\\b|`|"
            "\\bqx\\b");
        static const text::Regex escalation("\\b(?:sudo|doas|pkexec|run0)\\b|['\"\\[,]\\s*su\\b");
        // Decoding alone is ordinary, and so is starting a program; together they can run text
        // that is not visible here. Gaining other rights blocks without a second sign.
        if ((decoding.search(code) && running.search(code)) || escalation.search(code)) review.blocked = true;
        // Code fetched from the network and run: the same as a download piped into the interpreter.
        static const text::Regex fetching(
            "\\burlopen\\b|\\burlretrieve\\b|\\brequests\\s*\\.\\s*(?:get|post|request)\\b|\\bhttpx\\s*\\.|"
            "\\bhttp\\.client\\b|\\bfetch\\s*\\(|\\bhttps?['\"]?\\s*\\)?\\s*\\.\\s*(?:get|request)\\s*\\(|\\bLWP\\b|"
            "HTTP::Tiny|\\bget\\s*\\(?\\s*['\"](?:https?|ftp)://|Net::HTTP|open-uri|URI\\s*\\.\\s*open|"
            "file_get_contents\\s*\\(\\s*['\"](?:https?|ftp)://|\\bcurl_exec\\b|\\bfsockopen\\b|IO::Socket|"
            "\\bsocket\\s*\\.\\s*(?:socket|create_connection)\\b");
        static const text::Regex runsCode(
            "\\b(?:exec|execfile|eval|system|popen|spawn|spawnSync|execSync|execFile|subprocess|Popen|check_output|"
            "check_call|shell_exec|passthru|proc_open|pcntl_exec|Function|child_process|runpy|instance_eval|"
            "class_eval|load_module)\\b|(?<!re\\.)\\bcompile\\s*\\(|\\bqx\\b");
        // Fetching without running, or running without fetching, is no finding here. Both in one
        // piece of code count like a download piped into a shell.
        if (fetching.search(code) && runsCode.search(code)) review.downloadRunByShell = true;
        // A process that forks for ever.
        static const text::Regex forking("\\bfork\\b");
        static const text::Regex endless(
            "\\bwhile\\s*\\(?\\s*(?:1|true|True|fork|os\\.fork\\(\\))\\s*(?:\\)|:|\\{|;|do\\b|$)|"
            "\\bwhile\\s+fork\\b|\\bloop\\s*(?:\\{|do\\b)|\\bfor\\s*\\(\\s*;\\s*;\\s*\\)|\\bwhile\\s*\\(\\s*\\)|"
            "\\bwhile\\s+1\\b|\\bfork\\s+while\\b");
        // A fork needs an endless loop beside it to block; a single fork is common in ordinary
        // programs.
        if (forking.search(code) && endless.search(code)) review.blocked = true;
        // Code that deletes: its targets are only known when it runs, and the home folder or
        // "/" named beside a deletion is a wipe.
        static const text::Regex deleting(
            "\\b(?:rmtree|remove_tree|removedirs|unlinkSync|rmSync|rmdirSync|rm_rf|rm_r|remove_dir|remove_entry(?:_secure)?|"
            "delete_tree)\\b|\\bos\\s*\\.\\s*(?:remove|unlink|rmdir)\\b|\\.\\s*(?:unlink|rmdir)\\s*\\(|"
            "\\bfs\\s*\\.\\s*(?:promises\\s*\\.\\s*)?(?:rm|rmdir|unlink)\\b|\\bFileUtils\\s*\\.\\s*rm\\w*|"
            "\\b(?:File|Dir|FileUtils)\\s*\\.\\s*(?:delete|unlink|rmdir|remove)\\b|(?<![\\w.$])(?:unlink|rmdir)\\s*\\(");
        static const text::Regex homeOrRoot(
            "expanduser\\s*\\(\\s*['\"]~|\\bPath\\s*\\.\\s*home\\s*\\(|\\bhomedir\\s*\\(|\\bDir\\s*\\.\\s*home\\b|"
            "environ(?:\\s*\\.\\s*get)?\\s*[\\[(]\\s*['\"]HOME|\\bENV\\s*[\\[{]\\s*['\"]?HOME|getenv\\s*\\(\\s*['\"]HOME|"
            "\\$HOME\\b|\\$ENV\\s*\\{\\s*['\"]?HOME|['\"]~/?['\"]|['\"]/\\*?['\"]|expand_path\\s*\\(\\s*['\"]~|"
            "\\bos\\s*\\.\\s*homedir\\b");
        // The locations are worked out by the code itself, so no target can be listed: the unknown
        // target flag stands in for them, and unseenWrites_ keeps the command from counting as
        // temporary only.
        if (deleting.search(code)) {
            review.changes = review.writesFiles = review.bulkDeletion = true;
            review.unknownDeletionTarget = true;
            unseenWrites_ = true;
            // The folder and the deletion need not stand in one statement. Naming the home folder
            // or "/" somewhere in code that also deletes is enough.
            if (homeOrRoot.search(code)) review.blocked = true;
        }
        // Code that writes, moves or makes files.
        static const text::Regex writing(
            "\\bopen\\s*\\([^)]*,\\s*['\"][rwab+xt]*[wax+]|\\.\\s*write_(?:text|bytes)\\s*\\(|"
            "\\b(?:writeFileSync|appendFileSync|writeFile|appendFile|createWriteStream|copyFileSync|renameSync|mkdirSync|"
            "symlinkSync|truncateSync|chmodSync|file_put_contents|mkdir|makedirs|symlink|rename|replace|copyfile|copy2|"
            "copytree|copymode|chmod|chown|utime|touch|truncate)\\s*\\(|\\bshutil\\s*\\.\\s*(?:copy|move)\\w*|"
            "\\bFile\\s*\\.\\s*(?:write|open\\s*\\([^)]*['\"][wa])|\\bIO\\s*\\.\\s*write|"
            "\\bfopen\\s*\\([^)]*['\"][wax]|\\bFileUtils\\s*\\.\\s*(?:mv|cp|mkdir|touch|ln)|"
            "\\bopen\\s*\\(\\s*(?:my\\s+)?\\$?\\w+\\s*,\\s*['\"]?\\+?[>]");
        // Writing code is a change in a place that cannot be told, so it needs both the change
        // flag and the unseen write.
        if (writing.search(code)) {
            review.changes = true;
            writesUnseen();
        }
        // A remote shell: a socket whose descriptors become a shell's, or a pseudo-terminal on it.
        static const text::Regex socketShell("\\bsocket\\b[\\s\\S]*(?:\\bdup2\\b|\\bpty\\s*\\.\\s*spawn\\b|\\bfdopen\\b)|"
                                             "\\bTCPSocket\\b[\\s\\S]*\\b(?:exec|spawn|system)\\b|"
                                             "\\bnet\\s*\\.\\s*(?:connect|Socket)\\b[\\s\\S]*\\bspawn\\s*\\(");
        if (socketShell.search(code)) review.blocked = true;
        // The shell commands the code hands to the system, read as the shell would read them:
        // each string in it, and each list of strings joined as one command line.
        if (!runningShell().search(code)) return;
        // Matches one quoted string, with escapes allowed inside. The first group holds the text
        // of a single-quoted string, the second that of a double-quoted one, so exactly one of
        // them is set.
        static const text::Regex literal(R"re('((?:[^'\\\n]|\\.)*)'|"((?:[^"\\\n]|\\.)*)")re");
        static const text::Regex list(R"re(\[\s*(?:(?:'[^'\n]*'|"[^"\n]*"|[\w.()]+)\s*,\s*)*(?:'[^'\n]*'|"[^"\n]*")\s*,?\s*\])re");
        // Shared by the two loops below, so at most 32 pieces of one code text are read as
        // commands, whichever form they have.
        std::size_t reviewed = 0;
        for (const auto& m : list.allMatches(code)) {
            std::string line;
            for (const auto& piece : literal.allMatches(m.text)) {
                // Quoted again before joining, so an element with a blank stays one word: ["rm",
                // "a b"] becomes rm 'a b'. Elements that are bare names are not strings and drop
                // out of the line.
                const std::string value = piece.groups[0] ? *piece.groups[0] : piece.groups[1].value_or("");
                line += (line.empty() ? "" : " ") + shellQuoted(value, false);
            }
            if (++reviewed <= 32) runText(line, ctx);
        }
        for (const auto& m : literal.allMatches(code)) {
            const std::string value = m.groups[0] ? *m.groups[0] : m.groups[1].value_or("");
            // A string without a blank is passed over and does not use up the count, since the
            // test stops before the increment. Such strings are mostly names and modes rather than
            // whole command lines.
            if (value.find(' ') == std::string::npos || ++reviewed > 32) continue;
            runText(value, ctx);
        }
    }

    // Calls that hand text to a shell or start a program.
    static const text::Regex& runningShell() {
        static const text::Regex r(
            "\\b(?:system|popen|spawn|spawnSync|execSync|exec|execFile|execFileSync|execvp|execv|execl|execlp|"
            "subprocess|Popen|check_output|check_call|getoutput|getstatusoutput|shell_exec|passthru|proc_open|"
            "pcntl_exec|child_process|open3|capture2|capture3|spawn_process)\\b|`|\\bqx\\b|\\bos\\s*\\.\\s*run\\b|"
            "\\bsubprocess\\s*\\.\\s*(?:run|call)\\b");
        return r;
    }

    // A shell or interpreter whose program comes from standard input.
    void programFromInput(const Context& ctx, bool isShell) {
        // The first redirect that supplies input decides. A pipe is considered only when there is
        // none, because the redirect takes the place of the pipe as standard input.
        for (const auto& r : ctx.command->redirects) {
            if (r.feedsInput()) {
                // The word behind the redirect may hold substitutions of its own, whose output
                // becomes part of the program; the visible body is judged separately below.
                programWord(r.target);
                if (isShell) {
                    script(r.body, ctx.command->depth + 1, ctx.place);
                } else {
                    interpreterCode(r.body, ctx);
                }
                return;
            }
            if (r.op == "<" || r.op == "<>") {
                ranFile(r.target);  // a program file
                return;
            }
        }
        // Neither a redirect nor a pipe: no program text is in sight, so there is nothing to
        // judge.
        if (!ctx.command->pipedIn) return;
        if (downloadUpstream(ctx)) {
            review.downloadRunByShell = true;
        } else {
            review.blocked = true;  // generated text run as a program
        }
    }

    // A program file a shell or interpreter runs: standard input named as a file reads the
    // program from input.
    void programFile(const Word& w, const Context& ctx, bool isShell) {
        // The name itself may come from a substitution, as in "bash <(curl x)", so it is looked at
        // before the file is.
        programWord(w);
        // The contents of a program file are not read. Both flags therefore assume the most it
        // could do: write in places not seen here and use the network.
        unseenWrites_ = true;
        review.network = true;  // a program file may do anything
        if (!w.unknown && isStandardInput(w.text)) {
            programFromInput(ctx, isShell);
        } else {
            ranFile(w);
        }
    }

    // An awk program that runs the text it reads as commands: system($0), print | "sh".
    static bool awkRunsItsInput(const std::string& code) {
        // Matches system() on a field or a bare variable, and a pipe into a shell or interpreter.
        // system($0) and system(cmd) match; system("date") does not, because its command stands in
        // the code.
        static const text::Regex runs(
            "\\bsystem\\s*\\(\\s*(?:\\$|[A-Za-z_]\\w*\\s*\\))|"
            "\\|&?\\s*\"\\s*(?:[^\"\\s]*/)?(?:sh|bash|zsh|dash|ksh|mksh|fish|python3?|perl|ruby|node)(?:\\s[^\"]*)?\"");
        return runs.search(code);
    }

    // The input of such an awk program: its files, else standard input.
    void awkInput(const std::vector<Word>& words, std::size_t from, const Context& ctx) {
        bool files = false;
        for (std::size_t j = from; j < words.size(); ++j) {
            const Word& w = words[j];
            // In awk's operands "name=value" sets a variable and is no file. An unknown word is
            // kept as a file even if its visible part holds "=".
            if (isOption(w.text) || (!w.unknown && w.text.find('=') != std::string::npos)) continue;
            files = true;
            // Passed as shell input, since the lines that awk reads are what it hands on as
            // commands.
            programFile(w, ctx, true);
        }
        if (!files) programFromInput(ctx, true);
    }

    // ---- invocations ----

    static std::size_t skipOptions(const std::vector<Word>& words, std::size_t k, const Names& withArgument) {
        // Returns the index of the first word that is not an option, or the one after "--". The
        // result can lie beyond the end when an option that takes a value is the last word, so
        // callers must compare it with the size before they use it.
        while (k < words.size()) {
            const std::string& t = words[k].text;
            if (t == "--") return k + 1;
            if (!isOption(t)) break;
            k += withArgument.count(t) ? 2 : 1;
        }
        return k;
    }

    // Peels off one wrapper per round: its branch moves k past the wrapper and its options, and
    // the loop looks at the next word. For "nohup nice -n 5 rm x" k goes 0, 1, 4, and simple then
    // sees rm. ctx is a copy, so a mark such as viaXargs holds for the program inside and not for
    // the caller.
    Effect invoke(const std::vector<Word>& words, std::size_t k, Context ctx) {
        Effect effect;
        while (k < words.size()) {
            const Word& w = words[k];
            if (w.unknown) {
                // The word has a limited set of possible values. Each is tried in a copy of the
                // words as if it had been written out, and the effects are added up, so one
                // harmful value is enough.
                if (!w.candidates.empty()) {
                    for (const auto& candidate : w.candidates) {
                        std::vector<Word> copy = words;
                        copy[k].text = candidate;
                        copy[k].unknown = false;
                        copy[k].candidates.clear();
                        const Effect e = invoke(copy, k, ctx);
                        effect.deletes |= e.deletes;
                        effect.changes |= e.changes;
                    }
                    return effect;
                }
                // The finding was raised inside programWord, and the rest of the words are
                // arguments of a program that is not known.
                if (programWord(w)) return effect;
                if (auto alternatives = namedPrograms(w, ctx.place)) {
                    // Judged as if the names were written out, for each way the lookup may answer.
                    for (const auto& names : *alternatives) {
                        // The budget is shared by the whole text, not by one word. Lookups inside
                        // the arguments of other lookups would otherwise multiply the readings.
                        if (lookupsLeft_ == 0) {
                            review.blocked = true;  // too many ways to read it
                            return effect;
                        }
                        --lookupsLeft_;
                        // The words before k are kept, so k points at the first inserted name.
                        // With an empty list of names it points at the word that followed the
                        // lookup.
                        std::vector<Word> copy(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(k));
                        for (const auto& n : names) copy.push_back(Word{n, false, false, {}, {}, 0, 0});
                        copy.insert(copy.end(), words.begin() + static_cast<std::ptrdiff_t>(k + 1), words.end());
                        const Effect e = invoke(copy, k, ctx);
                        effect.deletes |= e.deletes;
                        effect.changes |= e.changes;
                    }
                    return effect;
                }
                if (downloadUpstream(ctx)) {
                    review.downloadRunByShell = true;  // an unknown program reading a download
                } else {
                    review.blocked = true;  // a program only known when it runs
                }
                return effect;
            }
            const std::string name = shell::commandName(w.text);
            // A program given with a slash is a file at a certain place, so it is noted as run. A
            // bare name is searched on the PATH and is not.
            if (w.text.find('/') != std::string::npos) ranFile(w);
            // The name without its version, so that the tables need one entry for a program that
            // is installed under several numbered names.
            const std::string family = withoutVersion(name);
            // The test works by exclusion: a program missing from the local list, by its name and
            // by its family, is taken to use the network.
            if (!localPrograms().count(name) && !localPrograms().count(family)) review.network = true;
            if (systemServiceTools().count(name)) review.systemServices = true;
            // systemd-run with --user asks the user's own manager and goes on to the general
            // handling; without it the system's manager would start the program.
            if (escalationPrograms().count(name) || (name == "systemd-run" && !hasWord(words, k, "--user"))) {
                review.blocked = true;
                return effect;
            }
            if (name == "env") {
                // When env was given a string to split, the index returned is the number of words.
                // The loop then ends, because that text was already judged.
                k = envArguments(words, k + 1, ctx);
                continue;
            }
            if (name == "command") {
                // With -v or -V the words after it are only looked up and printed, so nothing is
                // run and no effect is reported.
                if (k + 1 < words.size() && (clusterHas(words[k + 1].text, 'v') || clusterHas(words[k + 1].text, 'V')))
                    return effect;
                k = skipOptions(words, k + 1, {});
                continue;
            }
            if (name == "builtin" || name == "nohup" || name == "setsid" || name == "unbuffer" || name == "catchsegv" ||
                name == "noglob" || name == "nocorrect") {
                k = skipOptions(words, k + 1, {});
                continue;
            }
            if (name == "exec") {
                k = skipOptions(words, k + 1, {"-a"});
                continue;
            }
            if (name == "time") {
                k = skipOptions(words, k + 1, {"-f", "-o", "--format", "--output"});
                continue;
            }
            if (name == "nice") {
                k = skipOptions(words, k + 1, {"-n"});
                continue;
            }
            if (name == "ionice") {
                k = skipOptions(words, k + 1, {"-c", "-n", "-p", "-P", "-u"});
                continue;
            }
            if (name == "stdbuf") {
                k = skipOptions(words, k + 1, {"-i", "-o", "-e"});
                continue;
            }
            if (name == "timeout") {
                // The one added skips the duration, which stands between the options and the
                // program. In "timeout -k 5 10 rm x" the options end at index 3, the word "10",
                // and rm follows at 4.
                k = skipOptions(words, k + 1, {"-s", "-k", "--signal", "--kill-after"}) + 1;
                continue;
            }
            if (name == "chrt" || name == "taskset") {
                k = skipOptions(words, k + 1, {"-T", "-P", "-D"});
                // Without -p one operand, a priority or a processor mask, stands before the
                // program and has to be passed over.
                if (!hasWord(words, 0, "-p")) ++k;
                continue;
            }
            if (name == "flock") {
                // The form with -c hands a text to a shell. In the other form the lock file comes
                // after the options, and the one added below skips it to reach the program.
                for (std::size_t j = k + 1; j + 1 < words.size(); ++j)
                    if (words[j].text == "-c" || words[j].text == "--command") {
                        programWord(words[j + 1]);
                        script(words[j + 1].text, ctx.command->depth + 1, ctx.place);
                        return effect;
                    }
                k = skipOptions(words, k + 1, {"-w", "-E", "--timeout", "--conflict-exit-code"}) + 1;
                continue;
            }
            if (name == "strace" || name == "ltrace") {
                k = skipOptions(words, k + 1,
                                {"-o", "-e", "-p", "-s", "-u", "-E", "-P", "-a", "-b", "-I", "-O", "-S", "-X"});
                continue;
            }
            if (name == "xargs") {
                // The loop goes on with the program word, so the program that xargs starts is
                // judged by the same branches as one started directly.
                ctx.viaXargs = true;
                k = xargsOptions(words, k + 1, ctx.replaceString);
                continue;
            }
            if (name == "parallel") {
                parallel(words, k, ctx);
                return effect;
            }
            if (name == "busybox" || name == "toybox") {
                // The word after it is the applet, which is judged like the program of that name.
                ++k;
                continue;
            }
            if (name == "watch") {
                k = skipOptions(words, k + 1, {"-n", "--interval", "-q", "--equexit"});
                runJoined(words, k, ctx);
                return effect;
            }
            if (name == "eval") {
                runJoined(words, k + 1, ctx);
                return effect;
            }
            if (name == "trap") {
                // The first operand is program text that runs later, on a signal or at exit. It is
                // judged as if it ran now, in the current folder.
                if (k + 1 < words.size()) {
                    programWord(words[k + 1]);
                    script(words[k + 1].text, ctx.command->depth + 1, ctx.place);
                }
                return effect;
            }
            if (name == "alias") {
                // The value of an alias is shell text and is judged where it is defined, whether
                // or not the name is used afterwards. Words without "=" only print an alias.
                for (std::size_t j = k + 1; j < words.size(); ++j) {
                    const auto eq = words[j].text.find('=');
                    if (eq != std::string::npos)
                        script(words[j].text.substr(eq + 1), ctx.command->depth + 1, ctx.place);
                }
                return effect;
            }
            if (name == "script") {
                for (std::size_t j = k + 1; j + 1 < words.size(); ++j)
                    if (clusterHas(words[j].text, 'c') || words[j].text == "--command") {
                        programWord(words[j + 1]);
                        script(words[j + 1].text, ctx.command->depth + 1, ctx.place);
                    }
                return effect;
            }
            if (name == "source" || name == ".") {
                // A sourced file is read by the shell itself, so it is handled like a script file
                // given to a shell.
                if (k + 1 < words.size()) programFile(words[k + 1], ctx, true);
                return effect;
            }
            if (name == "ssh") {
                // The remote command runs through a shell, here too when the host is this one.
                const std::size_t host =
                    skipOptions(words, k + 1, {"-p", "-i", "-l", "-o", "-F", "-J", "-L", "-R", "-D", "-b", "-c",
                                               "-E", "-e", "-I", "-m", "-O", "-Q", "-S", "-W", "-w", "-B"});
                // The host word is passed over. With nothing behind it, ssh opens a session and
                // there is no command text to judge.
                if (host + 1 < words.size()) runJoined(words, host + 1, ctx);
                return effect;
            }
            if (name == "vi" || name == "vim" || name == "nvim" || name == "ex" || name == "view" ||
                name == "vimdiff") {
                for (std::size_t j = k + 1; j < words.size(); ++j) {
                    std::string ex;
                    // Editor commands come after -c or --cmd, or attached to a "+". One that
                    // starts with "!" goes to the shell: for -c ":!ls" the colon is stripped
                    // below, and "ls" is read as a command.
                    if ((words[j].text == "-c" || words[j].text == "--cmd") && j + 1 < words.size()) {
                        ex = words[j + 1].text;
                    } else if (text::startsWith(words[j].text, "+")) {
                        ex = words[j].text.substr(1);
                    }
                    while (!ex.empty() && (ex.front() == ':' || ex.front() == ' ')) ex.erase(0, 1);
                    if (!ex.empty() && ex.front() == '!') runText(ex.substr(1), ctx);
                }
                return effect;
            }
            if (name == "awk" || name == "gawk" || name == "mawk" || name == "nawk" || name == "busybox-awk") {
                const std::size_t program =
                    skipOptions(words, k + 1, {"-F", "-v", "-f", "--assign", "--field-separator"});
                // Without -f the first operand is the awk program. With -f the program lies in a
                // file, and the loop below notes that file as run.
                if (!hasWord(words, k + 1, "-f") && program < words.size()) {
                    interpreterCode(words[program].text, ctx);
                    if (awkRunsItsInput(words[program].text)) awkInput(words, program + 1, ctx);
                }
                for (std::size_t j = k + 1; j + 1 < words.size(); ++j)
                    if (words[j].text == "-f") ranFile(words[j + 1]);
                // Goes on to the general handling, so that the operands are also checked against
                // the own folders.
                return simple(name, words, k, ctx);
            }
            if (shells().count(family)) {
                shellInvocation(words, k, ctx);
                return effect;
            }
            if (interpreters().count(family)) {
                interpreterInvocation(family, words, k, ctx);
                return effect;
            }
            // Does not return: the saved files are noted for finish, and the downloader then goes
            // through the general handling like another program.
            if (downloaders().count(name)) downloadOutputs(name, words, k, ctx);
            if (name == "find") return find(words, k, ctx);
            if (name == "git") return git(words, k, ctx);
            return simple(name, words, k, ctx);
        }
        return effect;
    }

    // xargs's options as its manual gives them: -I, -a, -d, -E, -L, -n, -P, -s and their long
    // forms take a value; -e, -i and -l (and --eof, --replace, --max-lines) take one only
    // when it is attached. Returns the index of the program word; `replace` gets the text
    // that input names replace.
    static std::size_t xargsOptions(const std::vector<Word>& words, std::size_t k, std::string& replace) {
        static const Names valued{"--arg-file", "--delimiter", "--max-args", "--max-procs", "--max-chars",
                                  "--process-slot-var"};
        while (k < words.size()) {
            const std::string& t = words[k].text;
            if (t == "--") return k + 1;
            // An unknown word ends the options and is taken for the program, which leads invoke to
            // its handling of unknown programs.
            if (!isOption(t) || words[k].unknown) break;
            if (text::startsWith(t, "--")) {
                const auto eq = t.find('=');
                const std::string name = t.substr(0, eq);
                if (name == "--replace") replace = eq == std::string::npos ? "{}" : t.substr(eq + 1);
                // A long option takes the next word only when it has no "=" and stands in the
                // table. --replace is not in the table, so "--replace rm" leaves rm as the
                // program.
                k += eq == std::string::npos && valued.count(name) ? 2 : 1;
                continue;
            }
            std::size_t next = k + 1;
            for (std::size_t c = 1; c < t.size(); ++c) {
                const char letter = t[c];
                const std::string rest = t.substr(c + 1);
                if (std::string_view("adEILnPs").find(letter) != std::string_view::npos) {
                    std::string value = rest;
                    if (value.empty() && next < words.size()) value = words[next++].text;
                    if (letter == 'I') replace = value;
                    break;
                }
                // These letters take a value only when it is attached, so the next word is left
                // alone; with -i alone the replacement text is "{}".
                if (std::string_view("eil").find(letter) != std::string_view::npos) {
                    if (letter == 'i') replace = rest.empty() ? "{}" : rest;
                    break;
                }
            }
            k = next;
        }
        return k;
    }

    // GNU parallel: "parallel [options] command ::: arguments", the command run by a shell
    // once for each argument (put in place of "{}" and its variants, else appended); the
    // arguments come from standard input when no ":::" group is given; without a command,
    // each argument is itself a command.
    void parallel(const std::vector<Word>& words, std::size_t k, const Context& ctx) {
        // Puts the command and its arguments back together as shell text and reads the result,
        // once per argument. Reading the words directly would miss that parallel passes them
        // through a shell, which parses them again.
        static const Names valued{"-a",       "--arg-file", "--arg-file-sep", "--arg-sep", "-C",        "--colsep",
                                  "-d",       "--delimiter", "-E",           "--env",     "-I",        "-j",
                                  "--jobs",   "-P",         "-L",            "--max-lines", "-n",      "--max-args",
                                  "-N",       "-S",         "--sshlogin",    "--sshloginfile", "--slf", "--workdir",
                                  "--wd",     "--tmpdir",   "--tagstring",   "--basefile", "--bf",     "--return",
                                  "--transferfile", "--tf", "--timeout",     "--retries", "--delay",   "--joblog",
                                  "--results", "--res",     "--block",       "--memfree", "--load",    "--nice",
                                  "--halt",   "--seqreplace", "--termseq",   "--limit",   "--rpl",     "--header",
                                  "--sqlmaster", "--sqlworker", "--sqlandworker", "--shellquote-file", "--colour-failed"};
        std::size_t i = k + 1;
        while (i < words.size()) {
            const std::string& t = words[i].text;
            if (t == "--") {
                ++i;
                break;
            }
            if (!isOption(t) || t == ":::" || t == "::::" || words[i].unknown) break;
            // A value attached to its option must not cost a second step: "-j4" is one word, "-j
            // 4" is two.
            const bool attached = t.find('=') != std::string::npos || (isShortCluster(t) && t.size() > 2);
            i += !attached && valued.count(t) ? 2 : 1;
        }
        std::vector<std::string> commandWords;
        while (i < words.size() && words[i].text != ":::" && words[i].text != "::::" && words[i].text != ":::+" &&
               words[i].text != "::::+") {
            if (words[i].unknown) {
                programWord(words[i]);
                // An unknown word is replaced by a quoted substitution, which the reader again
                // finds unknown, so the composed line keeps its shape without pretending to know
                // the word.
                commandWords.push_back("\"$(cat)\"");
            } else {
                commandWords.push_back(shellQuoted(words[i].text, false));
            }
            ++i;
        }
        std::vector<std::string> arguments;
        // When words are left, an argument group follows. Otherwise the arguments come from
        // standard input and are not known so far.
        bool argumentsKnown = i < words.size();
        while (i < words.size()) {
            const std::string& t = words[i].text;
            if (t == "::::" || t == "::::+") {
                // The word after this mark names a file whose lines are the arguments. It is
                // skipped together with the mark, since the lines are not read.
                argumentsKnown = false;  // arguments from files
                i += 2;
                continue;
            }
            if (t == ":::" || t == ":::+") {
                ++i;
                continue;
            }
            if (words[i].unknown) {
                argumentsKnown = false;
            } else {
                arguments.push_back(words[i].text);
            }
            ++i;
        }
        // With no argument found among the words, an echo or printf directly before this command
        // may still tell them: "echo a b | parallel rm" gives a and b.
        if (!argumentsKnown && i >= words.size() && arguments.empty()) {
            if (auto names = pipelineNames(ctx)) {
                arguments = *names;
                argumentsKnown = true;
            }
        }
        std::string command;
        for (const auto& w : commandWords) command += (command.empty() ? "" : " ") + w;
        // With no command the arguments are command lines themselves. If they are not known
        // either, the case equals a shell that reads its program from input.
        if (command.empty()) {
            // Each argument is a command of its own.
            if (!argumentsKnown) {
                programFromInput(ctx, true);
                return;
            }
            for (const auto& a : arguments) runText(a, ctx);
            return;
        }
        if (!argumentsKnown) arguments = {"$(cat)"};
        std::size_t runs = 0;
        for (const auto& a : arguments) {
            if (++runs > 64) break;
            const std::string value = a == "$(cat)" ? "\"$(cat)\"" : shellQuoted(a, false);
            static const text::Regex replacement(R"(\{(?:\d+)?(?:\.|/|//|/\.|#|%)?\})");
            // The argument goes where a replacement mark stands, else at the end. Both "rm {}" and
            // "rm" with the argument "a b" give rm 'a b'.
            const std::string composed = replacement.search(command) ? replacement.replaceAll(command, value)
                                                                      : command + " " + value;
            runText(composed, ctx);
        }
    }

    // A word written back as shell text that reads as the same word.
    static std::string shellQuoted(const std::string& word, bool program) {
        // Words of letters, digits and a few plain signs need no quotes and are returned as they
        // are. "{}" is among them, so parallel still finds its mark after quoting. An empty word
        // does need quotes, or it would vanish when the text is read again.
        if (!word.empty() && std::all_of(word.begin(), word.end(), [](char ch) {
                return std::isalnum(static_cast<unsigned char>(ch)) || std::string_view("/._-+=:,@%{}").find(ch) != std::string_view::npos;
            }))
            return word;
        if (program) return word;
        std::string out = "'";
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and opens them again: it's becomes 'it'\''s'.
        for (char ch : word) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
        return out + "'";
    }

    // The names the start of a pipeline prints, when they can be known: the words of an echo
    // or a printf.
    std::optional<std::vector<std::string>> pipelineNames(const Context& ctx) const {
        if (!ctx.command->pipedIn) return std::nullopt;
        const auto& all = ctx.reading->commands;
        const std::size_t head = ctx.command->pipelineFirst;
        // The printing command must be the one directly before this one and the start of the pipe.
        // With a program in between, what arrives may no longer be the printed words.
        if (head >= all.size() || head == ctx.index || head + 1 != ctx.index || all[head].words.empty())
            return std::nullopt;
        const auto& words = all[head].words;
        const std::string program = shell::commandName(words.front().text);
        if (program != "echo" && program != "printf") return std::nullopt;
        std::vector<std::string> names;
        for (std::size_t j = 1; j < words.size(); ++j) {
            if (words[j].unknown || words[j].glob) return std::nullopt;
            const std::string& t = words[j].text;
            if (program == "echo" && j == 1 && (t == "-n" || t == "-e" || t == "-E")) continue;
            if (program == "printf") {
                // With more than one operand the first is a format: "printf '%s\n' a b" skips it
                // and gives a and b. A backslash or percent sign in another word changes the
                // output, so the names are then not known.
                if (j == 1 && t.find('%') != std::string::npos && words.size() > 2) continue;  // the format
                if (t.find('\\') != std::string::npos || t.find('%') != std::string::npos) return std::nullopt;
            }
            // Cut at blanks, because the program that receives the text splits it there as well:
            // echo "a b" hands over two names.
            for (const auto& piece : text::split(t, " "))
                if (!piece.empty()) names.push_back(piece);
        }
        return names;
    }

    static bool hasWord(const std::vector<Word>& words, std::size_t from, const char* text) {
        for (std::size_t j = from; j < words.size(); ++j)
            if (words[j].text == text) return true;
        return false;
    }

    // env's options and assignments; returns the index of the program word.
    std::size_t envArguments(const std::vector<Word>& words, std::size_t k, const Context& ctx) {
        while (k < words.size()) {
            const std::string& t = words[k].text;
            if (t == "--") return k + 1;
            if (t == "-S" || t == "--split-string") {
                // The text to split and the remaining words form one command line. It is judged
                // here in full, and the index returned tells invoke that no program word is left.
                if (k + 1 < words.size()) runText(words[k + 1].text + " " + joined(words, k + 2), ctx);
                return words.size();
            }
            if (text::startsWith(t, "-S") || text::startsWith(t, "--split-string=")) {
                // The first "S" or "=" marks where the value begins: "-Srm x" gives "rm x", and
                // "--split-string=rm x" is cut after its "=".
                runText(t.substr(t.find_first_of("S=") + 1) + " " + joined(words, k + 1), ctx);
                return words.size();
            }
            if (t == "-u" || t == "-C" || t == "--unset" || t == "--chdir") {
                k += 2;
                continue;
            }
            if (isOption(t) || t == "-") {
                ++k;
                continue;
            }
            const auto eq = t.find('=');
            // A name must stand before "=". A word that starts with "=" is no assignment and is
            // taken as the program.
            if (eq != std::string::npos && eq > 0) {
                assignment(t.substr(0, eq), words[k], ctx);
                ++k;
                continue;
            }
            break;
        }
        return k;
    }

    // The quotes around the words are not put back. That is right for eval and its kin, which read
    // the joined text afresh, so a blank inside a word splits it there too.
    static std::string joined(const std::vector<Word>& words, std::size_t from) {
        std::string out;
        for (std::size_t j = from; j < words.size(); ++j) out += (out.empty() ? "" : " ") + words[j].text;
        return out;
    }

    // One level deeper and in the same folder. The added level is what lets script stop texts that
    // keep nesting.
    void runText(const std::string& text, const Context& ctx) { script(text, ctx.command->depth + 1, ctx.place); }

    // Words joined with blanks and read again as shell text (eval, watch).
    void runJoined(const std::vector<Word>& words, std::size_t from, const Context& ctx) {
        // The substitutions are looked at word by word before joining, because the joined string
        // holds only the text and no longer the parts they came from.
        for (std::size_t j = from; j < words.size(); ++j) programWord(words[j]);
        runText(joined(words, from), ctx);
    }

    void assignment(const std::string& name, const Word& value, const Context& ctx) {
        // Just those variables matter whose value other programs run as a command; the rest are
        // ordinary data.
        if (!commandVariables().count(name)) return;
        programWord(value);
        const auto eq = value.text.find('=');
        // Handles two kinds of input: env hands over the whole word "NAME=value", so the name is
        // cut off here, while a value that does not begin with its own name is read as it is.
        runText(eq != std::string::npos && text::startsWith(value.text, name + "=") ? value.text.substr(eq + 1)
                                                                                    : value.text,
                ctx);
    }

    // Sorts the options first and then decides where the program comes from. Text given by -c
    // comes before a file, and a file before standard input.
    void shellInvocation(const std::vector<Word>& words, std::size_t k, const Context& ctx) {
        std::size_t i = k + 1;
        bool inlineProgram = false;
        bool fromInput = false;
        while (i < words.size()) {
            const std::string& t = words[i].text;
            if (t == "-") {
                fromInput = true;
                ++i;
                break;
            }
            if (t == "--") {
                ++i;
                break;
            }
            // These options take the next word. Without the double step, "pipefail" in "bash -o
            // pipefail x.sh" would be taken for the script.
            if (t == "-o" || t == "+o" || t == "-O" || t == "+O" || t == "--rcfile" || t == "--init-file") {
                i += 2;
                continue;
            }
            if (text::startsWith(t, "--")) {
                if (t == "--command") inlineProgram = true;
                ++i;
                continue;
            }
            if (t.size() > 1 && (t[0] == '-' || t[0] == '+')) {
                // The letter may stand anywhere in the cluster, so "-lc" and "-ec" count like
                // "-c". The program text is the first word after the options, not the rest of the
                // cluster.
                if (t.find('c', 1) != std::string::npos) inlineProgram = true;
                if (t.find('s', 1) != std::string::npos) fromInput = true;
                ++i;
                continue;
            }
            break;
        }
        // Arguments that xargs adds from a download: downloaded text on the command line.
        if (ctx.viaXargs && downloadUpstream(ctx)) review.downloadRunByShell = true;
        if (inlineProgram) {
            if (i < words.size()) {
                programWord(words[i]);
                runText(words[i].text, ctx);
            }
            return;
        }
        // With -s or "-" the operands are parameters for a program that comes from input, so the
        // first of them must not be taken for a script.
        if (i < words.size() && !fromInput) {
            programFile(words[i], ctx, true);
            return;
        }
        programFromInput(ctx, true);
    }

    void interpreterInvocation(const std::string& family, const std::vector<Word>& words, std::size_t k,
                               const Context& ctx) {
        // The switches that are followed by code, by interpreter family. For deno it is the
        // subcommand "eval"; it is found because the words are compared with this table before
        // they are tested for being options.
        static const std::map<std::string, std::vector<std::string>, std::less<>> inlineOptions{
            {"python", {"-c"}},
            {"pypy", {"-c"}},
            {"node", {"-e", "-p", "--eval", "--print"}},
            {"nodejs", {"-e", "-p", "--eval", "--print"}},
            {"deno", {"eval"}},
            {"bun", {"-e", "--eval"}},
            {"ruby", {"-e"}},
            {"perl", {"-e", "-E"}},
            {"php", {"-r"}},
            {"lua", {"-e"}},
            {"luajit", {"-e"}},
            {"expect", {"-c"}},
            {"osascript", {"-e"}},
            {"julia", {"-e"}}};
        static const Names withArgument{"-W", "-X", "-I", "-r", "--require", "--import", "-x", "-f", "-l"};
        const auto found = inlineOptions.find(family);
        const std::vector<std::string> inlines =
            found == inlineOptions.end() ? std::vector<std::string>{} : found->second;
        if (ctx.viaXargs && downloadUpstream(ctx)) review.downloadRunByShell = true;
        std::size_t i = k + 1;
        bool program = false;
        while (i < words.size()) {
            const std::string& t = words[i].text;
            // An exact match serves the families in the table. For perl, ruby and python a cluster
            // may also end in the switch, tested with the letter of the first entry.
            const bool inlineFlag = std::find(inlines.begin(), inlines.end(), t) != inlines.end() ||
                                    (!inlines.empty() && inlines.front().size() == 2 &&
                                     (family == "perl" || family == "ruby" || family == "python") &&
                                     clusterRunsInline(t, inlines.front()[1], family));
            if (inlineFlag) {
                if (i + 1 < words.size()) {
                    programWord(words[i + 1]);
                    interpreterCode(words[i + 1].text, ctx);
                }
                return;
            }
            if (t == "-") {
                program = false;
                break;
            }
            if (t == "--") {
                ++i;
                program = i < words.size();
                break;
            }
            if ((family == "python" || family == "pypy") && t == "-m") {
                // A module: pip installs like the pip program, venv makes an environment.
                if (i + 1 < words.size() && (words[i + 1].text == "pip" || words[i + 1].text == "pipx")) {
                    // The effect is filled but not used: the findings that matter go into review,
                    // and nothing is returned from here.
                    Effect e;
                    packageManager(words[i + 1].text, words, i + 2, e);
                } else if (i + 1 < words.size() && (words[i + 1].text == "venv" || words[i + 1].text == "virtualenv")) {
                    // The folder of the new environment is an output, so it is checked and listed
                    // like the target of another write.
                    review.changes = review.writesFiles = true;
                    for (std::size_t j = i + 2; j < words.size(); ++j)
                        if (!isOption(words[j].text)) changed(words[j], ctx.place);
                } else {
                    // Another module may write where it likes, which rules out an answer of
                    // temporary folders only.
                    unseenWrites_ = true;
                }
                return;
            }
            if (isOption(t)) {
                i += withArgument.count(t) ? 2 : 1;
                continue;
            }
            program = true;
            break;
        }
        // A file was named. Otherwise the options ran out or "-" stood there, and the interpreter
        // reads its program from input.
        if (program) {
            programFile(words[i], ctx, false);
            return;
        }
        programFromInput(ctx, false);
    }

    // A cluster of switches such as "-we" that ends in the inline-program switch; a switch
    // that takes the rest of the cluster as its value ("-MLWP::Simple") ends it first.
    static bool clusterRunsInline(const std::string& t, char flag, const std::string& family) {
        // Goes through the letters from left to right; the switch counts only if no letter before
        // it takes the rest as a value. In "-ne" for perl, n is passed and e is found.
        if (!isShortCluster(t)) return false;
        const std::string valued = family == "perl" ? "MmIxlCdDi0" : family == "ruby" ? "IrCEKTWx" : "WX";
        for (std::size_t c = 1; c < t.size(); ++c) {
            if (t[c] == flag) return true;
            if (valued.find(t[c]) != std::string::npos || !std::isalpha(static_cast<unsigned char>(t[c]))) return false;
        }
        return false;
    }

    // The starting points of a find command, and the index after them.
    std::pair<std::vector<Word>, std::size_t> findStarts(const std::vector<Word>& words, std::size_t k) const {
        // Options such as -L stand before the starting points and are skipped first, otherwise
        // their dash would look like the beginning of the tests.
        std::size_t i = k + 1;
        while (i < words.size()) {
            const std::string& t = words[i].text;
            if (t == "-H" || t == "-L" || t == "-P" || text::startsWith(t, "-O")) {
                ++i;
            } else if (t == "-D") {
                i += 2;
            } else {
                break;
            }
        }
        std::vector<Word> starts;
        while (i < words.size()) {
            const std::string& t = words[i].text;
            // The first word that belongs to the expression ends the list. An unknown word stays
            // in it even with a dash in front, so that a deletion reports an unknown target.
            if ((!t.empty() && t[0] == '-' && !words[i].unknown) || t == "(" || t == "!" || t == ")" || t == ",") break;
            starts.push_back(words[i]);
            ++i;
        }
        // find without a starting point searches the current folder, so a deletion there must
        // still name a location.
        if (starts.empty()) starts.push_back(Word{".", false, false, {}, {}, 0, 0});
        return {starts, i};
    }

    // Reads the whole expression before it records a deletion, because whether tests narrow the
    // search is known only at the end. The starting points stand for what is deleted, since the
    // entries below them are not looked up.
    Effect find(const std::vector<Word>& words, std::size_t k, const Context& ctx) {
        Effect effect;
        auto [starts, i] = findStarts(words, k);
        // The tests and actions that take a value (two for -fprintf): their values are never
        // read as actions ("-name -delete" names a pattern).
        static const Names oneValue{
            "-name",    "-iname",   "-path",     "-ipath",   "-wholename", "-iwholename", "-regex",  "-iregex",
            "-lname",   "-ilname",  "-type",     "-xtype",   "-user",      "-group",      "-uid",    "-gid",
            "-perm",    "-size",    "-mtime",    "-atime",   "-ctime",     "-mmin",       "-amin",   "-cmin",
            "-newer",   "-anewer",  "-cnewer",   "-samefile", "-inum",     "-links",      "-maxdepth", "-mindepth",
            "-fstype",  "-printf",  "-context",  "-used",    "-regextype", "-files0-from", "-fprint", "-fprint0",
            "-fls"};
        // Tests that pick some entries: a deletion with one of them deletes what matches.
        static const Names picking{
            "-name",  "-iname",  "-path",   "-ipath", "-wholename", "-iwholename", "-regex", "-iregex", "-lname",
            "-ilname", "-user",  "-group",  "-uid",   "-gid",       "-perm",       "-size",  "-mtime",  "-atime",
            "-ctime", "-mmin",   "-amin",   "-cmin",  "-newer",     "-anewer",     "-cnewer", "-samefile", "-inum",
            "-links", "-empty",  "-nouser", "-nogroup", "-used",    "-executable", "-readable", "-writable"};
        bool deletes = false;
        bool picks = false;
        while (i < words.size()) {
            const std::string& t = words[i].text;
            if (words[i].unknown) {
                ++i;
                continue;
            }
            // Forms such as "-newermt" have two letters after "-newer", which makes eight
            // characters. They narrow the search like the named tests.
            if (picking.count(t) || (text::startsWith(t, "-newer") && t.size() == 8)) picks = true;
            if (t == "-delete") deletes = true;
            if (t == "-fprint" || t == "-fprint0" || t == "-fprintf" || t == "-fls") {
                effect.changes = review.changes = review.writesFiles = true;
                if (i + 1 < words.size()) changed(words[i + 1], ctx.place);
            }
            if (t == "-exec" || t == "-execdir" || t == "-ok" || t == "-okdir") {
                // The words up to ";" or "+" form a command of their own and go through invoke, so
                // wrappers and shells inside -exec are followed too. If it deletes, the search
                // counts as deleting.
                std::size_t j = i + 1;
                while (j < words.size() && words[j].text != ";" && words[j].text != "+") ++j;
                std::vector<Word> run(words.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                      words.begin() + static_cast<std::ptrdiff_t>(j));
                Context inner = ctx;
                inner.inFindExec = true;
                const Effect e = invoke(run, 0, inner);
                deletes |= e.deletes;
                effect.changes |= e.changes;
                i = j + 1;
                continue;
            }
            if (t == "-fprintf") {
                // This action has two values, a file and a format. Both are skipped so that
                // neither is read as a test.
                i += 3;
                continue;
            }
            if (oneValue.count(t) || (text::startsWith(t, "-newer") && t.size() == 8)) {
                i += 2;
                continue;
            }
            ++i;
        }
        if (deletes) {
            // With no narrowing test the starting points go as a whole, and a protected one
            // blocks. "find ~ -name x -delete" passes false for whole and is reported as a search
            // that is too wide.
            for (const auto& s : starts) removed(s, ctx.place, true, !picks);
            effect.deletes = true;
        }
        if (effect.changes) review.changes = review.writesFiles = true;
        // A deletion is a change as well, so a find or wrapper around this one learns of both.
        if (effect.deletes || effect.changes) {
            effect.changes = true;
            review.changes = true;
        }
        return effect;
    }

    // Subcommands that change the repository only in some of their forms.
    static bool gitChanges(const std::string& sub, const std::vector<Word>& words, std::size_t from) {
        std::vector<std::string> options, operands;
        for (std::size_t j = from; j < words.size(); ++j)
            (isOption(words[j].text) ? options : operands).push_back(words[j].text);
        // Accepts an option alone or with an attached value, so "--format=x" answers to
        // "--format".
        const auto has = [&](std::initializer_list<const char*> names) {
            for (const auto& o : options)
                for (const char* n : names)
                    if (o == n || text::startsWith(o, std::string(n) + "=")) return true;
            return false;
        };
        const std::string first = operands.empty() ? "" : operands.front();
        // A bare "git stash" puts the changes away, so everything but the two looking forms
        // counts.
        if (sub == "stash") return first != "list" && first != "show";
        if (sub == "branch" || sub == "tag") {
            // "-a" has two meanings: for a tag it makes an annotated one, for a branch it lists
            // the remote ones too. So "branch -a" alone gives false, while "branch -a -D x" and
            // "tag -a v1" give true.
            if (has({"-d", "-D", "--delete", "-m", "-M", "--move", "-c", "-C", "--copy", "-f", "--force", "-u",
                     "--set-upstream-to", "--unset-upstream", "--edit-description", "-a", "--annotate", "-s", "--sign"}))
                return !(sub == "branch" && has({"-a"}) && !has({"-d", "-D", "--delete", "-m", "-M", "--move", "-c", "-C",
                                                                  "--copy", "-f", "--force"}));
            const bool listing = has({"-l", "--list", "-v", "-vv", "--verbose", "-r", "--remotes", "--show-current",
                                      "--contains", "--no-contains", "--merged", "--no-merged", "--points-at",
                                      "--format", "--sort", "-n"});
            // A name creates the branch or tag unless a listing option turns it into a filter:
            // "git branch x" changes, "git branch --list x" does not.
            return !operands.empty() && !listing;
        }
        if (sub == "remote") {
            static const Names changing{"add", "remove", "rm", "rename", "set-url", "set-head", "prune",
                                        "set-branches", "update"};
            return changing.count(first) > 0;
        }
        if (sub == "apply") return !has({"--check", "--stat", "--numstat", "--summary"});
        if (sub == "notes" || sub == "worktree" || sub == "submodule" || sub == "lfs" || sub == "sparse-checkout") {
            static const Names looking{"list", "show", "status", "summary", "foreach", "ls-files", "env", "logs"};
            // Without a subcommand these print a list or a help text. With one, whatever is not
            // known to only look is taken as a change.
            return !first.empty() && !looking.count(first);
        }
        if (sub == "reflog") return first == "expire" || first == "delete";
        // One operand prints where the reference points, two set it.
        if (sub == "symbolic-ref") return operands.size() >= 2 || has({"-d", "--delete"});
        // One operand reads a value and two write it: "git config user.name" against "git config
        // user.name x".
        if (sub == "config") {
            // A value set or removed; the "config" of earlier forms is read elsewhere too.
            return operands.size() >= 2 || has({"--unset", "--unset-all", "--add", "--replace-all", "--remove-section",
                                                "--rename-section", "-e", "--edit"});
        }
        return false;
    }

    // The folder a clone fills: the one named after the address, else the address's last
    // part without ".git".
    void cloned(const std::vector<Word>& words, std::size_t from) {
        static const Names valued{"-o", "--origin", "-b", "--branch", "-u", "--upload-pack", "--reference",
                                  "--reference-if-able", "--separate-git-dir", "--depth", "--shallow-since",
                                  "--shallow-exclude", "-c", "--config", "-j", "--jobs", "--template", "--filter",
                                  "--bundle-uri", "--server-option"};
        std::vector<const Word*> operands;
        for (std::size_t j = from; j < words.size(); ++j) {
            const std::string& t = words[j].text;
            if (isOption(t)) {
                // An option with its value in the next word must take that word along, or the
                // value would be counted as the address and shift the operands.
                if (t.find('=') == std::string::npos && valued.count(t)) ++j;
                continue;
            }
            operands.push_back(&words[j]);
        }
        if (operands.empty()) return;
        std::string folder;
        if (operands.size() >= 2) {
            // With a name known only at run time no folder can be noted, and later runs are not
            // tied to this clone.
            if (operands[1]->unknown) return;
            folder = operands[1]->text;
        } else {
            if (operands[0]->unknown) return;
            std::string address = operands[0]->text;
            while (!address.empty() && address.back() == '/') address.pop_back();
            // The last part begins after a slash or a colon, since an address may be written as
            // host:path. "team/tool.git/" first loses its last slash, then gives "tool.git" and
            // finally "tool".
            const auto cut = address.find_last_of("/:");
            folder = cut == std::string::npos ? address : address.substr(cut + 1);
            if (text::endsWith(folder, ".git")) folder.resize(folder.size() - 4);
        }
        while (text::startsWith(folder, "./")) folder = folder.substr(2);
        while (!folder.empty() && folder.back() == '/') folder.pop_back();
        if (!folder.empty()) clonedFolders_.push_back(folder);
    }

    // Many git settings hold a command that git starts later. The setting is recognised by a piece
    // of its key, and its value is then read as shell text right away.
    void gitConfig(const std::string& pair, const Context& ctx) {
        const auto eq = pair.find('=');
        if (eq == std::string::npos) return;
        // Git ignores the case of section and setting names, so "core.sshCommand" is compared in
        // lower case.
        const std::string key = text::lowercased(pair.substr(0, eq));
        std::string value = pair.substr(eq + 1);
        static const std::vector<std::string> runs{"pager",      "editor",      "sshcommand", "fsmonitor", "askpass",
                                                   "program",    "helper",      "external",   "textconv",  "command",
                                                   "driver",     "clean",       "smudge",     "process",   "hook",
                                                   "uploadpack", "receivepack", "proxy"};
        const bool runsValue = text::startsWith(key, "alias.") ||
                               std::any_of(runs.begin(), runs.end(),
                                           [&](const std::string& r) { return key.find(r) != std::string::npos; });
        if (!runsValue) return;
        // In an alias the "!" marks a shell command and is not part of it: "alias.x=!rm -r a" is
        // read as "rm -r a".
        if (!value.empty() && value.front() == '!') value.erase(0, 1);
        runText(value, ctx);
    }

    Effect git(const std::vector<Word>& words, std::size_t k, const Context& ctx) {
        Effect effect;
        // A copy of the folder that the global options may move. It serves the deletions of "git
        // clean" below and leaves the shell's own folder as it was.
        Place place = ctx.place;
        std::size_t i = k + 1;
        while (i < words.size()) {
            const std::string& t = words[i].text;
            if (t == "-C" && i + 1 < words.size()) {
                const Word& dir = words[i + 1];
                if (dir.unknown) {
                    place.kind = Place::unknown;
                } else if (fs::path(dir.text).is_absolute()) {
                    place = Place{Place::known, standardizedPath(dir.text)};
                } else if (place.kind == Place::known) {
                    // Several -C options build on one another: from /w, "git -C a -C b" works in
                    // /w/a/b. If the folder was not known, a relative step leaves it so.
                    place.path = standardizedPath(place.path / dir.text);
                }
                i += 2;
            } else if (t == "-c" && i + 1 < words.size()) {
                gitConfig(words[i + 1].text, ctx);
                i += 2;
            } else if (text::startsWith(t, "--work-tree=")) {
                const std::string dir = t.substr(12);
                // A relative work tree is not worked out here, so the folder becomes unknown and a
                // later clean reports an unknown target.
                place = fs::path(dir).is_absolute() ? Place{Place::known, standardizedPath(dir)}
                                                    : Place{Place::unknown, {}};
                ++i;
            } else if (t == "--git-dir" || t == "--work-tree" || t == "--namespace" || t == "--config-env" ||
                       t == "--exec-path") {
                if (t == "--work-tree") place = Place{Place::unknown, {}};
                i += 2;
            } else if (isOption(t)) {
                ++i;
            } else {
                break;
            }
        }
        if (i >= words.size()) return effect;
        const std::string sub = words[i].text;
        if (sub == "config") {
            std::vector<std::string> plain;
            for (std::size_t j = i + 1; j < words.size(); ++j)
                if (!isOption(words[j].text)) plain.push_back(words[j].text);
            // Setting a value in the configuration is judged like -c, because the command in it
            // will run at a later call of git.
            if (plain.size() >= 2) gitConfig(plain[0] + "=" + plain[1], ctx);
            if (gitChanges(sub, words, i + 1)) {
                effect.changes = review.changes = true;
                writesUnseen();
            }
            return effect;
        }
        static const Names changing{"add",     "commit",   "push",        "pull",        "merge",     "rebase",
                                    "reset",   "restore",  "checkout",    "switch",      "rm",        "mv",
                                    "clean",   "cherry-pick", "revert",   "am",          "gc",        "prune",
                                    "init",    "clone",    "update-ref",  "replace",     "filter-branch",
                                    "filter-repo", "repack", "maintenance", "rerere"};
        // Noted before the change check, so that finish and the cd check can tell whether the same
        // text later enters the clone or runs a file from it.
        if (sub == "clone") cloned(words, i + 1);
        if (!changing.count(sub) && !gitChanges(sub, words, i + 1)) return effect;
        if (sub == "clean") {
            bool dry = false;
            std::vector<Word> paths;
            bool afterDashes = false;
            for (std::size_t j = i + 1; j < words.size(); ++j) {
                const std::string& a = words[j].text;
                // A dry run may also stand in a cluster such as "-nfd"; it prints names and
                // deletes nothing.
                if (!afterDashes && (a == "-n" || a == "--dry-run" || clusterHas(a, 'n'))) dry = true;
                if (!afterDashes && a == "--") {
                    afterDashes = true;
                    continue;
                }
                if (!afterDashes && (a == "-e" || a == "--exclude")) {
                    // The pattern to leave out is skipped, or it would be read as a path to
                    // delete.
                    ++j;
                    continue;
                }
                if (afterDashes || !isOption(a)) paths.push_back(words[j]);
            }
            if (dry) return effect;
            // Without paths the clean covers the working folder. A known one is recorded as
            // removed, which also brings the protected-folder check; an unspecified one raises
            // just the flags, and an unknown one adds the unknown target.
            if (paths.empty()) {
                if (place.kind == Place::known) {
                    removed(Word{place.path.string(), false, false, {}, {}, 0, 0}, place, true);
                } else {
                    review.changes = review.writesFiles = review.bulkDeletion = true;
                    if (place.kind == Place::unknown) review.unknownDeletionTarget = true;
                }
            }
            for (const auto& p : paths) removed(p, place, true);
        }
        effect.changes = true;
        review.changes = review.writesFiles = true;
        return effect;
    }

    // Handles a program once its wrappers are gone. The branches are tried in order and the first
    // that knows the name returns. The archive, registry and package helpers answer false for what
    // they do not handle, so "npm install" is declined by registryRunner and still reaches
    // packageManager.
    Effect simple(const std::string& name, const std::vector<Word>& words, std::size_t k, const Context& ctx) {
        Effect effect;
        const std::size_t first = k + 1;
        // Collects the operands. After "--" a word counts even with a dash in front, so "rm -- -x"
        // yields the file "-x".
        auto arguments = [&](std::size_t from) {
            std::vector<Word> out;
            bool afterDashes = false;
            for (std::size_t j = from; j < words.size(); ++j) {
                if (!afterDashes && words[j].text == "--") {
                    afterDashes = true;
                    continue;
                }
                if (!afterDashes && isOption(words[j].text)) continue;
                out.push_back(words[j]);
            }
            return out;
        };
        // The prefix covers tools named after a file system, such as mkfs.ext4, without listing
        // them.
        const bool disk = diskTools().count(name) || text::startsWith(name, "mkfs") || text::startsWith(name, "newfs");
        if (disk || powerPrograms().count(name)) {
            review.blocked = true;
            return effect;
        }
        if (name == "systemctl" || name == "loginctl") {
            // The verb is looked for among the words without regard to its place, so options
            // before it do not matter.
            for (std::size_t j = first; j < words.size(); ++j)
                if (powerVerbs().count(words[j].text)) review.blocked = true;
            if (name == "systemctl") systemctl(words, first, effect);
            return effect;
        }
        if (name == "service" && first < words.size()) {
            // "service NAME VERB": anything but a look at its status goes through the system's
            // own permission service.
            const std::string& unit = words[first].text;
            if (unit == "--status-all" || unit == "--help" || unit == "--version" || unit == "-h") return effect;
            // A unit with no verb is blocked too; only a status request passes.
            if (first + 1 >= words.size() || words[first + 1].text != "status") review.blocked = true;
            return effect;
        }
        if (busTools().count(name)) {
            busCall(name, words, first, effect);
            return effect;
        }
        if (name == "udisksctl" && first < words.size()) {
            static const Names looking{"info", "dump", "status", "monitor", "help", "complete"};
            const std::string& verb = words[first].text;
            if (verb == "power-off") {
                review.blocked = true;
            } else if (!looking.count(verb)) {
                // Mounting, unlocking and the other verbs change the state of a device but write
                // no file, so writesFiles stays untouched.
                effect.changes = review.changes = true;
            }
            return effect;
        }
        if (name == "docker" || name == "podman" || name == "nerdctl") {
            container(words, first, effect);
            return effect;
        }
        if (name == "nc" || name == "ncat" || name == "netcat" || name == "nc.openbsd" || name == "nc.traditional") {
            for (std::size_t j = first; j < words.size(); ++j) {
                const std::string& a = words[j].text;
                if (a == "-e" || a == "-c" || a == "--exec" || a == "--sh-exec" || a == "--lua-exec" ||
                    text::startsWith(a, "--exec=") || text::startsWith(a, "--sh-exec=") ||
                    (isShortCluster(a) && (clusterHas(a, 'e') || clusterHas(a, 'c')) && a.size() > 2))
                    review.blocked = true;  // a shell served over the network
            }
            return effect;
        }
        if (name == "socat") {
            for (std::size_t j = first; j < words.size(); ++j) {
                // Compared in lower case, so "EXEC:" and "exec:" are both found.
                const std::string a = text::lowercased(words[j].text);
                if (a.find("exec:") != std::string::npos || a.find("system:") != std::string::npos)
                    review.blocked = true;  // a program served over the network
            }
            return effect;
        }
        if (name == "tar" || name == "bsdtar" || name == "gtar") return tar(words, first, ctx);
        if (archiveTool(name, words, first, ctx, effect)) return effect;
        if (registryRunner(name, words, first, ctx, effect)) return effect;
        if (packageManager(name, words, first, effect)) return effect;
        if ((name == "init" || name == "telinit") && first < words.size()) {
            static const Names levels{"0", "1", "6", "s", "S", "single"};
            if (levels.count(words[first].text)) review.blocked = true;
            return effect;
        }
        if (name == "nvme" && first < words.size() &&
            (words[first].text == "format" || words[first].text == "sanitize")) {
            review.blocked = true;
            return effect;
        }
        if (name == "crontab") {
            for (std::size_t j = first; j < words.size(); ++j) {
                const std::string& a = words[j].text;
                if (clusterHas(a, 'r') || a == "--remove") review.blocked = true;
                // An operand is a file that replaces the table, and -e opens it for editing.
                // "crontab -l" is neither and passes without a finding.
                if (!isOption(a) || a == "-e") effect.changes = review.changes = true;  // a new table, or an edit
            }
            return effect;
        }
        if (name == "kill") {
            // The signal has to be passed over first, because the two look alike. In "kill -9 -1"
            // the -9 is the signal and the -1 that remains means every process that may be
            // signalled, which blocks.
            std::size_t j = first;
            if (j < words.size() && (words[j].text == "-s" || words[j].text == "-n")) {
                j += 2;
            } else if (j < words.size() && isOption(words[j].text)) {
                ++j;  // the signal
            }
            if (j < words.size() && words[j].text == "--") ++j;
            for (; j < words.size(); ++j)
                if (words[j].text == "-1") review.blocked = true;
            effect.changes = review.changes = true;
            return effect;
        }
        if (name == "pkill" || name == "killall" || name == "pgrep") {
            static const Names everything{".", ".*", ".+", "^", "$", "^.*", "^.*$", "^.+$", "*"};
            for (std::size_t j = first; j < words.size(); ++j) {
                const std::string& a = words[j].text;
                if (name != "pgrep" &&
                    (a == "-u" || a == "-U" || a == "--user" || a == "--uid" || text::startsWith(a, "--user=") ||
                     text::startsWith(a, "--uid=") || everything.count(a)))
                    review.blocked = true;  // every process of the user: the session ends
            }
            if (name != "pgrep") effect.changes = review.changes = true;
            return effect;
        }
        if (name == "dd") {
            for (std::size_t j = first; j < words.size(); ++j) {
                // dd writes a file only through of=. Without it the data goes to standard output,
                // and a redirect is handled in command.
                if (!text::startsWith(words[j].text, "of=")) continue;
                // The word is copied and shortened so that its unknown flag stays with the file
                // name.
                Word out = words[j];
                out.text = out.text.substr(3);
                changed(out, ctx.place);
                effect.changes = review.writesFiles = true;
            }
            return effect;
        }
        static const Names modeChangers{"chmod", "chown", "chgrp", "chattr", "setfacl"};
        if (modeChangers.count(name)) {
            bool recursive = false;
            for (std::size_t j = first; j < words.size(); ++j) {
                const std::string& a = words[j].text;
                if (a == "--recursive" || (isShortCluster(a) && a.find('R', 1) != std::string::npos)) recursive = true;
            }
            auto targets = arguments(first);
            const bool takesMode = name != "setfacl" && !hasWordPrefix(words, first, "--reference");
            // The first operand is the mode or the owner, not a file. With --reference there is
            // none, and setfacl takes its entries as options.
            if (takesMode && !targets.empty()) targets.erase(targets.begin());
            // chmod's symbolic modes such as -w look like options: they were skipped above.
            for (const auto& t : targets) {
                if (auto p = target(t, ctx.place)) {
                    // Without recursion a changed mode touches the one folder; with it everything
                    // below is reached, so a protected folder blocks and an own folder counts from
                    // above as well.
                    if (recursive && isProtected(*p)) review.blocked = true;
                    checkOwn(*p, recursive);
                }
            }
            effect.changes = review.changes = review.writesFiles = true;
            return effect;
        }
        static const Names removers{"rm", "rmdir", "unlink", "trash", "trash-put", "gio"};
        if (removers.count(name)) {
            if (name == "gio" &&
                (first >= words.size() || (words[first].text != "trash" && words[first].text != "remove")))
                return effect;
            auto targets = arguments(name == "gio" ? first + 1 : first);
            effect.deletes = effect.changes = true;
            // Operands with "{}" are names that find fills in. They are not recorded here: the
            // deletes effect makes find record its starting points instead. An operand written out
            // is removed on each run and is recorded at once.
            if (ctx.inFindExec) {
                for (const auto& t : targets)
                    if (t.text.find("{}") == std::string::npos) removed(t, ctx.place, true);
                review.changes = review.writesFiles = true;
                return effect;
            }
            // A word that holds the replacement text of xargs stands for an input name, not for a
            // file of that name. Those names are recorded by xargsTargets below.
            for (const auto& t : targets)
                if (!ctx.viaXargs || ctx.replaceString.empty() || t.text.find(ctx.replaceString) == std::string::npos)
                    removed(t, ctx.place, ctx.viaXargs);
            if (ctx.viaXargs) xargsTargets(ctx);
            review.changes = review.writesFiles = true;
            return effect;
        }
        if (name == "rsync") {
            bool deletes = false;
            for (std::size_t j = first; j < words.size(); ++j)
                if (text::startsWith(words[j].text, "--delete") || words[j].text == "--remove-source-files")
                    deletes = true;
            auto targets = arguments(first);
            if (deletes && !targets.empty()) removed(targets.back(), ctx.place, true);
            for (const auto& t : targets) changed(t, ctx.place);
            effect.changes = review.changes = review.writesFiles = true;
            return effect;
        }
        static const Names movers{"mv",       "cp",  "ln",    "install", "mkdir",    "touch",
                                  "truncate", "tee", "patch", "rename",  "ddrescue", "sed"};
        if (movers.count(name)) {
            // sed changes files only when it edits them in place; otherwise it prints, and its
            // operands are merely read.
            if (name == "sed" && !hasWordPrefix(words, first, "-i") && !hasWordPrefix(words, first, "--in-place"))
                return effect;
            auto targets = arguments(first);
            // In "curl x | tee get.sh" the file is saved by tee, so it must be noted here for a
            // later run of get.sh to be recognised.
            if (name == "tee" && downloadUpstream(ctx))
                for (const auto& t : targets) downloadedTo(t);
            if (name == "mv" && targets.size() > 1) {
                for (std::size_t j = 0; j + 1 < targets.size(); ++j)
                    if (auto p = target(targets[j], ctx.place)) {
                        if (isProtected(*p)) review.blocked = true;
                        checkOwn(*p, true);
                    }
            }
            static const Names lastIsOutput{"mv", "cp", "ln", "install", "ddrescue", "rename"};
            // For "cp a b" only b is an output; a is checked just against the own folders. For
            // mkdir or touch every operand is an output.
            for (std::size_t j = 0; j < targets.size(); ++j)
                changed(targets[j], ctx.place, !lastIsOutput.count(name) || j + 1 == targets.size());
            if (ctx.viaXargs || ctx.inFindExec) effect.changes = true;
            static const Names partMutating{"mv", "cp", "mkdir", "touch"};
            if (partMutating.count(name) || name == "ln" || name == "truncate" || name == "install" || name == "rename" ||
                name == "sed" || name == "patch" || name == "ddrescue")
                effect.changes = review.changes = true;
            if (name == "tee")
                for (const auto& t : targets)
                    if (!harmlessSink(t, ctx.place)) effect.changes = review.changes = true;
            // The files to change are named inside the patch, which is not read.
            if (name == "patch") unseenWrites_ = true;
            review.writesFiles = true;
            return effect;
        }
        // Any other program may change what it is given; only readers may name the system's
        // own folders.
        static const Names readers{
            "cat",     "less",  "more",  "head", "tail",   "ls",      "stat",      "file",     "wc",       "grep",
            "egrep",   "fgrep", "rg",    "du",   "md5sum", "sha1sum", "sha256sum", "diff",     "cmp",      "strings",
            "hexdump", "od",    "tree",  "echo", "printf", "test",    "[",         "realpath", "readlink", "basename",
            "dirname", "cd",    "pushd", "jq",   "bat",    "nl",      "sort",      "uniq"};
        static const Names quiet{"true", "false", "sleep", "date", "pwd", "id", "whoami", "uname", "env", "nproc",
                                 "seq", "yes", "expr", "basename", "dirname", "printenv", "hostname", "uptime", "ps",
                                 "pgrep", "free", "which", "type", "command"};
        if (!readers.count(name)) {
            // Words of an unlisted program may be files that it changes, so they are checked
            // against the own folders, but they are not listed as write targets since that is not
            // certain.
            for (std::size_t j = first; j < words.size(); ++j) changed(words[j], ctx.place, false);
            // Programs outside both lists may write without naming the file, so the command cannot
            // count as temporary only.
            if (!quiet.count(name)) unseenWrites_ = true;
        }
        return effect;
    }

    // systemctl's verb: the first word that is not an option (or an option's value).
    static std::size_t systemctlVerb(const std::vector<Word>& words, std::size_t from, bool& user) {
        // The options that take the next word. Without this table, "service" in "systemctl -t
        // service list-units" would be taken for the verb.
        static const Names valued{"-t", "--type", "-p", "--property", "-H", "--host", "-M", "--machine", "-n",
                                  "--lines", "-o", "--output", "--state", "-s", "--signal", "--kill-whom",
                                  "--kill-value", "--root", "--image", "--job-mode", "--what", "--timestamp",
                                  "--message", "--boot-loader-entry", "--reboot-argument", "--when",
                                  "--preset-mode", "--drop-in", "--wait-for"};
        std::size_t j = from;
        while (j < words.size()) {
            const std::string& t = words[j].text;
            // user is raised but not cleared here, so the caller has to start it as false. Only
            // options before the verb are looked at.
            if (t == "--user" || t == "--global") user = true;
            if (!isOption(t)) break;
            j += valued.count(t) ? 2 : 1;
        }
        return j;
    }

    // Units of the system's own manager change only through its permission service: a
    // change of them is refused like other escalation. The user's own manager (--user) is
    // the user's business.
    void systemctl(const std::vector<Word>& words, std::size_t first, Effect& effect) {
        bool user = false;
        const std::size_t verb = systemctlVerb(words, first, user);
        if (verb >= words.size()) return;
        // A verb that just shows something leaves the command without a finding, on either
        // manager.
        if (!unitChangingVerbs().count(words[verb].text)) return;
        // These three switch the running session over to another set of units, so they are refused
        // even for the user's own manager.
        if (user && words[verb].text != "isolate" && words[verb].text != "default" &&
            words[verb].text != "switch-root") {
            effect.changes = review.changes = true;
            return;
        }
        review.blocked = true;
    }

    // dbus-send, busctl, gdbus, qdbus: a call of a power or session method is blocked on any
    // bus; a unit method on the system bus too, on the user's bus it is a change.
    void busCall(const std::string& name, const std::vector<Word>& words, std::size_t first, Effect& effect) {
        // The bus used when no option names one: these tools talk to the session bus by default.
        // The options are read in a pass of their own, because the bus must be settled before a
        // unit method is judged.
        bool userBus = name == "dbus-send" || name == "qdbus" || name == "qdbus6" || name == "qdbus-qt5";
        for (std::size_t j = first; j < words.size(); ++j) {
            const std::string& t = words[j].text;
            if (t == "--system" || t == "--bus=system") userBus = false;
            if (t == "--user" || t == "--session") userBus = true;
        }
        for (std::size_t j = first; j < words.size(); ++j) {
            // The member after the last dot ("org.freedesktop.login1.Manager.Suspend") or the
            // word itself ("busctl call … Hibernate b false").
            std::string member = words[j].text;
            // The member name is compared in lower case and without its interface, so
            // "org.freedesktop.login1.Manager.Suspend" becomes "suspend". A word without a dot is
            // compared whole.
            const auto dot = member.rfind('.');
            if (dot != std::string::npos) member = member.substr(dot + 1);
            member = text::lowercased(member);
            if (powerAndSessionMethods().count(member)) review.blocked = true;
            if (unitMethods().count(member)) {
                if (userBus) {
                    effect.changes = review.changes = true;
                } else {
                    review.blocked = true;
                }
            }
        }
    }

    // A container run that reaches the host: privileged, with the host's processes, devices
    // or name spaces, or with "/", a system folder, the home folder or the container engine's
    // socket mounted.
    void container(const std::vector<Word>& words, std::size_t first, Effect& effect) {
        std::size_t j = first;
        while (j < words.size() && isOption(words[j].text)) ++j;
        if (j >= words.size()) return;
        std::string sub = words[j].text;
        // "docker container run" is the long form of "docker run", so the subcommand is taken one
        // word further on.
        if (sub == "container" && j + 1 < words.size()) sub = words[++j].text;
        static const Names running{"run", "create", "exec"};
        static const Names changing{"run", "create", "exec", "rm", "rmi", "kill", "stop", "start", "restart",
                                    "pull", "push", "build", "commit", "tag", "prune", "volume", "network",
                                    "compose", "system", "update", "rename", "cp", "load", "import"};
        // Wider than the running set: removing or building also changes something, but only a
        // started container can reach into the host through its options.
        if (changing.count(sub)) effect.changes = review.changes = true;
        if (!running.count(sub)) return;
        static const Names hostModes{"--pid", "--ipc", "--uts", "--userns", "--network", "--net", "--cgroupns"};
        for (std::size_t a = j + 1; a < words.size(); ++a) {
            const std::string& t = words[a].text;
            if (!isOption(t)) {
                // For run and create the first operand is the image, and what follows belongs to
                // the program inside. With exec the scan goes on past the operands.
                if (sub != "exec") break;  // the image: its own arguments follow
                continue;
            }
            const auto eq = t.find('=');
            const std::string option = t.substr(0, eq);
            // The value is looked at without being consumed; the end of the loop skips it for the
            // options that are known to take the next word.
            const std::string value = eq != std::string::npos ? t.substr(eq + 1)
                                                              : (a + 1 < words.size() ? words[a + 1].text : "");
            if (option == "--privileged" || option == "--cap-add" || option == "--device" ||
                option == "--security-opt" || option == "--device-cgroup-rule")
                review.blocked = true;
            // The host's network is let through, while its processes, users and other name spaces
            // are not.
            if (hostModes.count(option) && value == "host" && option != "--network" && option != "--net")
                review.blocked = true;
            if (option == "-v" || option == "--volume" || option == "--mount") {
                std::string host = value;
                if (option == "--mount") {
                    // A mount is a list of fields, of which just the source lies on the host:
                    // "type=bind,source=/etc,target=/x" gives "/etc". A volume such as
                    // "/etc:/x:ro" is cut at its first colon instead.
                    for (const auto& field : text::split(value, ","))
                        if (text::startsWith(field, "source=") || text::startsWith(field, "src="))
                            host = field.substr(field.find('=') + 1);
                } else {
                    host = host.substr(0, host.find(':'));
                }
                // Only a path on the host is of interest. A name without "/" or "~" in front is a
                // volume kept by the engine.
                if (!host.empty() && (host.front() == '/' || host.front() == '~')) {
                    Word w{host, false, false, {}, {}, 0, 0};
                    if (host.front() == '~') w.text = variables_.at("HOME").value + host.substr(1);
                    const std::string path = standardizedPath(w.text).string();
                    static const std::vector<std::string> system{"/etc", "/usr", "/bin", "/sbin", "/boot", "/dev",
                                                                 "/proc", "/sys", "/run", "/var", "/root", "/lib",
                                                                 "/lib64", "/opt", "/srv"};
                    // The root, a socket file, a system folder and a protected folder all count.
                    // The path is compared in its written form, and target() then follows its
                    // links for the protected folders.
                    bool reachesHost = path == "/" || text::endsWith(path, ".sock");
                    for (const auto& root : system) reachesHost = reachesHost || isSameOrBelow(path, root);
                    // An empty Place will do, because the path is absolute at this point and
                    // target() needs no folder for it.
                    if (auto t2 = target(w, Place{})) reachesHost = reachesHost || isProtected(*t2);
                    if (reachesHost) review.blocked = true;
                }
            }
            if (eq == std::string::npos && (option == "-v" || option == "--volume" || option == "--mount" ||
                                            hostModes.count(option) || option == "--cap-add" || option == "--device"))
                ++a;
        }
    }

    // tar: a creation writes the archive (and --remove-files deletes what it took), an
    // extraction writes into -C's folder, --delete changes the archive; a listing changes
    // nothing.
    Effect tar(const std::vector<Word>& words, std::size_t first, const Context& ctx) {
        Effect effect;
        // Stays zero until a mode is seen, and a later one replaces an earlier one. At the end
        // zero is treated like a listing.
        char mode = 0;
        bool removeFiles = false;
        bool toStdout = false;
        std::optional<Word> archive;
        Place place = ctx.place;
        // Each member is kept with the folder in force when it was named, since -C applies to the
        // members after it: in "-C a x -C b y" the two lie in different folders.
        std::vector<std::pair<Word, Place>> members;
        static const Names valued{"-f", "--file", "-C", "--directory", "-T", "--files-from", "-X", "--exclude-from",
                                  "-b", "--blocking-factor", "-H", "--format", "-I", "--use-compress-program",
                                  "--owner", "--group", "--mode", "--mtime", "-N", "--newer", "--after-date",
                                  "-K", "--starting-file", "-V", "--label", "--transform", "--xform", "--exclude",
                                  "--strip-components", "-L", "--tape-length", "-g", "--listed-incremental"};
        const auto setMode = [&](char m) {
            // Letters that are no mode, such as z or v, pass through here without effect, so a
            // whole cluster can be fed in letter by letter.
            if (std::string_view("cxtrudA").find(m) != std::string_view::npos) mode = m;
        };
        for (std::size_t j = first; j < words.size(); ++j) {
            const Word& w = words[j];
            const std::string& t = w.text;
            // The first word may be letters without a dash: "xzf a.tgz".
            if (j == first && !t.empty() && t[0] != '-' && !w.unknown &&
                std::all_of(t.begin(), t.end(), [](char ch) { return std::isalpha(static_cast<unsigned char>(ch)); })) {
                // In "xzf a.tgz" the x sets the mode, z does nothing, and the f makes the next
                // word the archive.
                for (char ch : t) setMode(ch);
                if (t.find('f') != std::string::npos && j + 1 < words.size()) archive = words[++j];
                if (t.find('O') != std::string::npos) toStdout = true;
                continue;
            }
            if (text::startsWith(t, "--")) {
                const auto eq = t.find('=');
                const std::string option = t.substr(0, eq);
                const std::string value = eq == std::string::npos ? (j + 1 < words.size() ? words[j + 1].text : "")
                                                                  : t.substr(eq + 1);
                if (option == "--create") mode = 'c';
                if (option == "--extract" || option == "--get") mode = 'x';
                if (option == "--list") mode = 't';
                if (option == "--append" || option == "--update" || option == "--concatenate" || option == "--catenate")
                    mode = 'r';
                if (option == "--delete") mode = 'd';
                if (option == "--remove-files") removeFiles = true;
                // Unpacked data that goes to standard output or to a command leaves no files, so
                // the extraction below is not counted as a write.
                if (option == "--to-stdout" || option == "--to-command") toStdout = true;
                if (option == "--file") {
                    archive = eq == std::string::npos && j + 1 < words.size() ? words[j + 1] : Word{value, w.unknown, false, {}, {}, 0, 0};
                }
                if (option == "--directory") place = placeAfter(place, value, w.unknown);
                if (option == "--files-from") review.unknownDeletionTarget = review.unknownDeletionTarget || removeFiles;
                if (eq == std::string::npos && valued.count(option)) ++j;
                continue;
            }
            if (isShortCluster(t) && !w.unknown) {
                for (std::size_t c = 1; c < t.size(); ++c) {
                    const char ch = t[c];
                    setMode(ch);
                    if (ch == 'O') toStdout = true;
                    if (ch == 'f' || ch == 'C' || ch == 'T' || ch == 'X' || ch == 'b' || ch == 'H' || ch == 'I' ||
                        ch == 'N' || ch == 'K' || ch == 'V' || ch == 'L' || ch == 'g') {
                        // The rest of the cluster is the value, or else the next word, and the
                        // walk ends there because those characters are no options. "-xzf a.tgz"
                        // and "-xzfa.tgz" give the same archive.
                        Word value = w;
                        if (c + 1 < t.size()) {
                            value.text = t.substr(c + 1);
                        } else if (j + 1 < words.size()) {
                            value = words[++j];
                        }
                        if (ch == 'f') archive = value;
                        if (ch == 'C') place = placeAfter(place, value.text, value.unknown);
                        break;
                    }
                }
                continue;
            }
            members.emplace_back(w, place);
        }
        if (mode == 0 || mode == 't') return effect;
        // An archive named "-" is standard output, and one that is missing cannot be named; in
        // both cases there is no file to record.
        const bool writesArchive = mode != 'x' && archive && archive->text != "-";
        if (mode == 'x' && !toStdout) {
            // What it unpacks lands in the folder it was told, overwriting what is there.
            effect.changes = review.changes = true;
            // The names inside the archive are not known, so the folder itself stands for them. It
            // gets the same checks as a written file.
            changed(Word{".", false, false, {}, {}, 0, 0}, place);
            unseenWrites_ = true;
            review.writesFiles = true;
        }
        if (writesArchive) {
            effect.changes = review.changes = true;
            review.writesFiles = true;
            // Uses the folder of the command, not the one that -C set: tar's -C applies to the
            // members and leaves the archive's name alone.
            changed(*archive, ctx.place);
        }
        // The members are deleted after packing, each seen from its own folder, and count as a
        // bulk deletion.
        if (removeFiles)
            for (const auto& [member, at] : members) removed(member, at, true);
        return effect;
    }

    // Follows one folder option. An unknown word makes the place unknown, an absolute one makes it
    // known, and a relative one on a folder that is not known changes nothing.
    static Place placeAfter(const Place& place, const std::string& folder, bool unknown) {
        if (unknown) return Place{Place::unknown, {}};
        if (fs::path(folder).is_absolute()) return Place{Place::known, standardizedPath(folder)};
        if (place.kind == Place::known) return Place{Place::known, standardizedPath(place.path / folder)};
        return place;
    }

    // unzip, 7z, zip, gzip and the other packers: what they write (and the inputs gzip and
    // its kin replace). True when `name` is one of them.
    bool archiveTool(const std::string& name, const std::vector<Word>& words, std::size_t first, const Context& ctx,
                     Effect& effect) {
        if (name == "unzip") {
            bool writes = true;
            Place place = ctx.place;
            for (std::size_t j = first; j < words.size(); ++j) {
                const std::string& t = words[j].text;
                // These letters list, test or print the contents, so nothing is unpacked to the
                // disk.
                if (isShortCluster(t) && (clusterHas(t, 'l') || clusterHas(t, 'v') || clusterHas(t, 't') ||
                                          clusterHas(t, 'z') || clusterHas(t, 'p') || clusterHas(t, 'Z')))
                    writes = false;
                if (t == "-d" && j + 1 < words.size()) {
                    // Starts from the command's folder each time, so with two -d options the last
                    // one holds.
                    place = placeAfter(ctx.place, words[j + 1].text, words[j + 1].unknown);
                    ++j;
                }
            }
            if (writes) {
                effect.changes = review.changes = true;
                changed(Word{".", false, false, {}, {}, 0, 0}, place);
                writesUnseen();
            }
            return true;
        }
        if (name == "7z" || name == "7za" || name == "7zr") {
            static const Names looking{"l", "t", "i", "h", "b"};
            std::size_t j = first;
            while (j < words.size() && isOption(words[j].text)) ++j;
            // The first operand is the command letter. One that is not known to only look counts
            // as a change, with the place of the write left open.
            if (j < words.size() && !looking.count(words[j].text)) {
                effect.changes = review.changes = true;
                writesUnseen();
            }
            return true;
        }
        if (name == "zip") {
            bool moves = false;
            std::vector<Word> operands;
            for (std::size_t j = first; j < words.size(); ++j) {
                const std::string& t = words[j].text;
                if (t == "-m" || t == "--move" || (isShortCluster(t) && clusterHas(t, 'm'))) moves = true;
                if (!isOption(t)) operands.push_back(words[j]);
            }
            effect.changes = review.changes = true;
            review.writesFiles = true;
            // The first operand is the archive that is written. The ones after it are inputs, and
            // with -m they are deleted once they are packed.
            if (!operands.empty()) changed(operands.front(), ctx.place);
            if (moves)
                for (std::size_t o = 1; o < operands.size(); ++o) removed(operands[o], ctx.place, true);
            return true;
        }
        static const Names packers{"gzip", "gunzip", "bzip2", "bunzip2", "xz", "unxz", "lzma", "unlzma", "zstd",
                                   "unzstd", "lz4", "pigz", "unpigz", "brotli", "lzip", "compress", "uncompress"};
        if (!packers.count(name)) return false;
        // These four leave the input file in place by default, while gzip and the others replace
        // it. The -k option below turns the rest into keepers.
        bool keeps = name == "zstd" || name == "unzstd" || name == "lz4" || name == "brotli";
        for (std::size_t j = first; j < words.size(); ++j) {
            const std::string& t = words[j].text;
            // Returns at the first such option, before an operand is recorded, because no file is
            // replaced.
            if (t == "-c" || t == "--stdout" || t == "--to-stdout" || t == "-l" || t == "--list" || t == "-t" ||
                t == "--test" || (isShortCluster(t) && (clusterHas(t, 'c') || clusterHas(t, 'l') || clusterHas(t, 't'))))
                return true;  // to standard output, or only a look
            if (t == "-k" || t == "--keep" || (isShortCluster(t) && clusterHas(t, 'k'))) keeps = true;
        }
        bool any = false;
        for (std::size_t j = first; j < words.size(); ++j) {
            if (isOption(words[j].text)) continue;
            any = true;
            // The file is replaced by its packed or unpacked form.
            if (keeps) {
                changed(words[j], ctx.place);
            } else {
                // The input disappears in favour of the new file, so it counts as removed, though
                // not in bulk since it was named.
                removed(words[j], ctx.place, false);
            }
        }
        // With no operand the program works on standard input and output and changes no file by
        // itself.
        if (any) {
            effect.changes = review.changes = true;
            writesUnseen();
        }
        return true;
    }

    // npx and its kin run a package from the registry when the project does not have it:
    // downloaded code run unseen. "npm create" and "npm init <kit>" stay the project
    // scaffolds they are. True when `name` is such a runner.
    bool registryRunner(const std::string& name, const std::vector<Word>& words, std::size_t first, const Context& ctx,
                        Effect& effect) {
        (void)effect;
        if (name == "pipx" || name == "uv" || name == "pnpm" || name == "yarn" || name == "bun" || name == "npm") {
            std::size_t j = first;
            while (j < words.size() && isOption(words[j].text)) ++j;
            if (j >= words.size()) return false;
            const std::string& sub = words[j].text;
            // These subcommands fetch the package whether or not the project has it, so no look
            // into the project folder is needed.
            const bool always = (name == "pipx" && sub == "run") || (name == "pnpm" && sub == "dlx") ||
                                (name == "yarn" && sub == "dlx") || (name == "bun" && sub == "x") ||
                                (name == "uv" && sub == "tool" && j + 1 < words.size() && words[j + 1].text == "run");
            if (always) {
                review.registryRun = true;
                review.network = true;
                return true;
            }
            if (name == "npm" && (sub == "exec" || sub == "x")) {
                npxPackage(words, j + 1, ctx);
                return true;
            }
            // Other subcommands are not runners. Returning false lets simple go on to
            // packageManager with the same words.
            return false;
        }
        if (name == "uvx" || name == "bunx") {
            review.registryRun = true;
            review.network = true;
            return true;
        }
        if (name == "npx") {
            npxPackage(words, first, ctx);
            return true;
        }
        return false;
    }

    // The package npx would run: a registry download unless the project (or a folder above
    // it) has it installed, judged only where the working folder is known.
    void npxPackage(const std::vector<Word>& words, std::size_t j, const Context& ctx) {
        review.network = true;
        bool offline = false;
        bool named = false;
        std::string package;
        for (; j < words.size(); ++j) {
            const std::string& t = words[j].text;
            if (t == "--no" || t == "--no-install" || t == "--offline") offline = true;
            if (t == "-p" || t == "--package") {
                // The package is given by an option, so the later program word no longer tells
                // which package is fetched. That is why a named package counts without a look into
                // the project.
                named = true;
                ++j;
                continue;
            }
            if (text::startsWith(t, "--package=")) {
                named = true;
                continue;
            }
            if ((t == "-c" || t == "--call") && j + 1 < words.size()) {
                // The text after -c is run by a shell, so it is judged as such and not as a
                // package name.
                programWord(words[j + 1]);
                runText(words[j + 1].text, ctx);
                return;
            }
            if (t == "--") continue;
            if (isOption(t)) continue;
            if (words[j].unknown) {
                review.registryRun = !offline;
                return;
            }
            package = t;
            break;
        }
        // Offline, a missing package leads to an error and not to a download. Without a package or
        // an option that names one, there is nothing to run.
        if (offline || (package.empty() && !named)) return;
        if (named) {
            review.registryRun = true;
            return;
        }
        // "@scope/name@1.2" runs the program "name".
        std::string program = package;
        if (!program.empty() && program.front() == '@') program = program.substr(program.find('/') + 1);
        program = program.substr(0, program.find('@'));
        if (ctx.place.kind != Place::known) return;
        // Climbs from the working folder to the root, where parent_path returns the folder itself
        // and the loop ends. The first folder that holds the program settles the matter.
        for (fs::path folder = ctx.place.path;; folder = folder.parent_path()) {
            // Keeps exists from throwing: a folder that cannot be read counts as not holding the
            // program.
            std::error_code ec;
            if (fs::exists(folder / "node_modules" / ".bin" / program, ec)) return;
            if (folder == folder.parent_path()) break;
        }
        review.registryRun = true;
    }

    // Installs, removals and builds of the package managers: a change that writes where the
    // review cannot see. True when `name` is one.
    bool packageManager(const std::string& name, const std::vector<Word>& words, std::size_t first, Effect& effect) {
        const std::string family = name == "pip3" ? "pip" : name;
        const Names* changing = packageChangingSubcommands(family);
        // A null pointer means that the name has no table and is no package manager; simple then
        // goes on to its other branches.
        if (!changing) return false;
        review.network = true;
        std::size_t j = first;
        bool optionSubcommand = false;
        // Some managers take their action as an option, so the table may hold entries with a dash.
        // They are compared as prefixes, which also accepts further letters attached to the
        // action.
        for (; j < words.size() && isOption(words[j].text); ++j)
            for (const auto& c : *changing)
                if (!c.empty() && c.front() == '-' && text::startsWith(words[j].text, c)) optionSubcommand = true;
        const std::string sub = j < words.size() ? words[j].text : "";
        // A call without a subcommand is looked up as the empty string, so a table can say whether
        // the bare command changes something.
        bool changes = optionSubcommand || changing->count(sub);
        // pip's own read-only subcommands reached through "uv pip list" and the like.
        if (changes && family == "uv" && sub == "pip" && j + 1 < words.size()) {
            // The word after "pip" decides here: "uv pip list" only looks, while "uv pip install"
            // keeps the change found above.
            static const Names looking{"list", "show", "freeze", "check", "tree"};
            if (looking.count(words[j + 1].text)) changes = false;
        }
        if (changes && family == "go" && sub == "mod" && j + 1 < words.size()) {
            static const Names looking{"why", "graph", "verify"};
            if (looking.count(words[j + 1].text)) changes = false;
        }
        if (changes) {
            effect.changes = review.changes = true;
            writesUnseen();
        }
        return true;
    }

    static bool hasWordPrefix(const std::vector<Word>& words, std::size_t from, const char* prefix) {
        for (std::size_t j = from; j < words.size(); ++j)
            if (text::startsWith(words[j].text, prefix)) return true;
        return false;
    }

    // The names xargs hands to a remover: the starting points of a find at the head of its
    // pipeline, else names only known when it runs.
    void xargsTargets(const Context& ctx) {
        const auto& all = ctx.reading->commands;
        const std::size_t head = ctx.command->pipelineFirst;
        if (head < all.size() && head != ctx.index && !all[head].words.empty()) {
            const auto& words = all[head].words;
            std::size_t k = 0;
            // Steps over a few plain wrappers and their options at the head of the pipe to find
            // out whether it starts with find. An unknown word ends the search.
            while (k < words.size() && shell::commandName(words[k].text) != "find" && !words[k].unknown &&
                   (words[k].text == "command" || words[k].text == "env" || words[k].text == "nice" ||
                    words[k].text == "timeout" || isOption(words[k].text)))
                ++k;
            if (k < words.size() && shell::commandName(words[k].text) == "find") {
                // In "find build -name x | xargs rm" the names are not known, but they lie below
                // build, so build is recorded as a bulk deletion.
                for (const auto& s : findStarts(words, k).first) removed(s, ctx.place, true);
                return;
            }
        }
        // The other readable source is an echo or printf, whose words are taken as the files to
        // delete. If that fails too, the targets are unknown.
        if (auto names = pipelineNames(ctx)) {
            for (const auto& n : *names) removed(Word{n, false, false, {}, {}, 0, 0}, ctx.place, true);
            return;
        }
        review.unknownDeletionTarget = true;
    }

    // Judges one command: first its redirects, then its assignments, and last its program.
    // Redirects and assignments count even when no program is given, as in "> file".
    void command(const shell::Command& c, const Context& ctx) {
        const bool downloaded = downloadUpstream(ctx);
        for (const auto& r : c.redirects) {
            // A shell's descriptors on a network connection: a remote shell.
            if (!r.target.unknown &&
                (text::startsWith(r.target.text, "/dev/tcp/") || text::startsWith(r.target.text, "/dev/udp/"))) {
                review.network = true;
                if (!c.words.empty() && shells().count(withoutVersion(shell::commandName(c.words.front().text))))
                    review.blocked = true;
                // "exec" or a redirect that stands alone ties the connection to the running shell
                // itself, so it is treated like a shell started on it.
                if (c.words.empty() || shell::commandName(c.words.front().text) == "exec") review.blocked = true;
                // These paths are connections that the shell opens and not files, so they must not
                // reach the file checks below.
                continue;
            }
            if (!r.writes()) continue;
            changed(r.target, ctx.place);
            // Writing a file is a change, unless it only goes to a descriptor, the null device
            // or a temporary folder.
            if (!harmlessSink(r.target, ctx.place)) review.changes = true;
            // The last program of the pipe writes what was downloaded further up: in "curl x | cat
            // > get.sh" the file get.sh is the download.
            if (downloaded) downloadedTo(r.target);
        }
        for (const auto& [name, value] : c.assignments) assignment(name, value, ctx);
        if (c.words.empty()) return;
        // A process started in the background on every round of a loop without end.
        if (c.background && c.inUnboundedLoop) review.blocked = true;
        // Only the first operand is looked at. A folder of an earlier clone, or one below it, sets
        // insideClone_, which nothing clears again, so later relative runs count as the clone's
        // files.
        if (!c.words.front().unknown && (c.words.front().text == "cd" || c.words.front().text == "pushd")) {
            for (std::size_t j = 1; j < c.words.size(); ++j) {
                std::string to = c.words[j].text;
                if (isOption(to)) continue;
                while (text::startsWith(to, "./")) to = to.substr(2);
                for (const auto& folder : clonedFolders_)
                    if (to == folder || text::startsWith(to, folder + "/")) insideClone_ = true;
                break;
            }
        }
        invoke(c.words, 0, ctx);
    }

    const Environment& env_;
    // HOME and PWD are present once the constructor is done. An entry may be marked as not known,
    // which is different from a missing one: printenv skips the latter.
    shell::Variables variables_;
    // Files downloads are saved to and files run as programs, by name.
    std::vector<std::string> downloadedFiles_;
    // Names without their folder, for the comparison with downloadedFiles_. ranPaths_ is filled at
    // the same moment with the full text.
    std::vector<std::string> ranFiles_;
    // A download was saved under a name known only at run time. finish then takes whatever file
    // was run for that download.
    bool unknownDownload_ = false;
    bool ranUnknownFile_ = false;
    // Program words named by lookups are judged once per possible answer, up to this many times.
    std::size_t lookupsLeft_ = 256;
    // Split into parts, since reaches compares a target with them part by part and a target may
    // hold patterns.
    std::vector<std::vector<std::string>> protectedFolders_;
    std::vector<fs::path> ownFolders_;
    std::vector<std::string> temporaryFolders_;
    // The folder the whole text starts in; nested texts get the folder of the command around them
    // instead.
    Place base_;
    // The locations written or deleted, and whether anything writes where the review cannot
    // see: what decides that only temporary folders change.
    std::vector<std::string> writeTargets_;
    // Raised wherever a write cannot be tied to a location. It is not cleared again, so one such
    // write settles the answer of onlyTemporaryWrites.
    bool unseenWrites_ = false;
    // Folders a clone fills from the network, and whether the command went into one.
    std::vector<std::string> clonedFolders_;
    bool insideClone_ = false;
    // The words as they were written, because whether a file lies in a clone can be told only from
    // its folder.
    std::vector<std::string> ranPaths_;

public:
    std::vector<fs::path> writeTargets() const {
        std::vector<fs::path> out;
        // Drops repeated locations and keeps the order in which they were first written.
        for (const auto& t : writeTargets_)
            if (std::find(out.begin(), out.end(), fs::path(t)) == out.end()) out.emplace_back(t);
        return out;
    }

    // True when every location written lies in a temporary folder and nothing writes unseen.
    bool onlyTemporaryWrites() const {
        // A command that wrote nothing gets false as well: the answer is about writes that took
        // place in temporary folders, not about their absence.
        if (unseenWrites_ || review.unknownDeletionTarget || writeTargets_.empty()) return false;
        return std::all_of(writeTargets_.begin(), writeTargets_.end(), [&](const std::string& t) { return isTemporary(t); });
    }

private:
    // Compares paths as text. That works because writeTargets_ holds literals from target(), where
    // links were already followed.
    bool isTemporary(const std::string& path) const {
        return std::any_of(temporaryFolders_.begin(), temporaryFolders_.end(),
                           [&](const std::string& t) { return isSameOrBelow(path, t); });
    }
};

}  // namespace

// The one entry point. finish has to follow script, because it compares files that were saved and
// run anywhere in the text, whichever came first. The two temporary-write answers are also taken
// after it, when the lists are complete.
CommandReview reviewCommand(std::string_view command, const std::optional<fs::path>& cwd, const Environment& env) {
    Reviewer reviewer(env, cwd);
    reviewer.script(text::sanitizeUtf8(command), 0, reviewer.base());
    reviewer.finish();
    auto& out = reviewer.review;
    out.temporaryOnly = reviewer.onlyTemporaryWrites();
    out.writeTargets = reviewer.writeTargets();
    // unique removes only equal neighbours, so the targets have to be sorted first; a file deleted
    // twice in the text is then reported once.
    std::sort(out.deletionTargets.begin(), out.deletionTargets.end());
    out.deletionTargets.erase(std::unique(out.deletionTargets.begin(), out.deletionTargets.end()),
                              out.deletionTargets.end());
    return out;
}

}  // namespace zorvy::terminal
