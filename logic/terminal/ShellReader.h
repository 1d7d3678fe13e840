#pragma once
// A conservative reading of shell command text into the simple commands it runs, for the
// terminal tool's safety review. It follows the POSIX shell grammar closely enough to find
// every command word a shell would run (after quote removal, `$'…'` escapes, parameter
// expansion of the values it knows, brace expansion and zsh's `=name`), and marks every
// word whose value is only known when the command runs. It never runs anything.
//
// Pure and bounded: nesting deeper than `maxDepth`, more than `maxCommands` commands or a
// brace expansion of more than `maxBraceWords` words marks the reading incomplete instead
// of going on.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::terminal::shell {

inline constexpr int maxDepth = 8;
inline constexpr std::size_t maxCommands = 2000;
inline constexpr std::size_t maxBraceWords = 64;
inline constexpr std::size_t maxBoundedLoopWords = 64;

// A shell variable as far as the reader knows it.
struct Variable {
    std::string value;
    bool known = true;
    // For a loop variable: the words it takes in turn.
    std::vector<std::string> candidates;
};
using Variables = std::map<std::string, Variable>;

struct Word {
    std::string text;      // the field the shell passes on, as far as it is known
    bool unknown = false;  // part of it comes from a substitution or an unknown parameter
    bool glob = false;     // holds active pattern characters (*, ? or [)
    // Inner texts of the command and process substitutions in the word, in order.
    std::vector<std::string> substitutions;
    // For a word that is one loop variable: the values it takes.
    std::vector<std::string> candidates;
    // The substitutions and unknown parameters it holds, and where in `text` the part that
    // follows the last of them begins (the end of `text` when that is not known).
    int unknownParts = 0;
    std::size_t knownTail = 0;
};

struct Redirect {
    std::string op;    // "<", ">", ">>", ">|", "<>", "&>", "&>>", ">&", "<&", "<<", "<<-", "<<<"
    Word target;       // file, descriptor, here-document delimiter or here-string word
    std::string body;  // the here-document's lines, or the here-string's text
    bool writes() const;
    bool feedsInput() const { return op == "<<" || op == "<<-" || op == "<<<"; }
};

struct Command {
    std::vector<Word> words;  // command word and arguments (assignments and redirections taken out)
    std::vector<std::pair<std::string, Word>> assignments;  // leading NAME=value words
    std::vector<Redirect> redirects;
    int depth = 0;                  // nesting: subshells, groups and substitutions
    bool pipedIn = false;           // standard input comes from an earlier command of its pipeline
    bool background = false;        // it ends its pipeline, which runs in the background (&)
    std::size_t pipelineFirst = 0;  // index of the first command of its pipeline
    bool inSubstitution = false;    // its output becomes text of another command
    // It lies in the body of a loop that may go on without end: a while or until loop, or a
    // for loop over words only known when it runs or over more than `maxBoundedLoopWords`.
    bool inUnboundedLoop = false;
};

// A shell function the text defines: its name and the text of its body.
struct Function {
    std::string name;
    std::string body;
};

struct Reading {
    std::vector<Command> commands;  // in the order the text holds them
    std::vector<Function> functions;
    bool complete = true;           // false when a bound stopped the reading
};

// The commands of `script`. `variables` seeds the known variables (the environment the
// commands get); assignments in the text update a copy.
Reading read(std::string_view script, const Variables& variables, int depth = 0);

// The last path component of a command word ("/usr/bin/sudo" gives "sudo").
std::string commandName(std::string_view word);

}  // namespace zorvy::terminal::shell
