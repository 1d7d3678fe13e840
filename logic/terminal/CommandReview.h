#pragma once
// The terminal tool's reading of what one command would do, beyond the fixed deny-list
// patterns: every command word the shell would run (through wrappers such as env, timeout,
// nohup, xargs and busybox, full paths, quoting, known variables, `sh -c`, `eval`, groups,
// subshells and substitutions), the folders its deleting steps reach and whether it runs
// generated text as a program. Pure: nothing is run and no file is changed.
#include "common/Environment.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::terminal {

struct CommandReview {
    // Escalation, power, disk and device tools, crontab -r, kill -1, a wipe of "/", the home
    // folder or the file root (or all their entries), a recursive mode change of them, a
    // program whose name is only known when it runs, generated text run by a shell, or a
    // command too deeply nested to read.
    bool blocked = false;
    // A download that a shell or interpreter runs as its program.
    bool downloadRunByShell = false;
    // The first of the system's own folders the command would change, if any.
    std::optional<std::filesystem::path> ownFolder;
    // It changes the computer (the same family as the deny-list's rule on mutating
    // commands, reached through wrappers, full paths and git's global options).
    bool changes = false;
    // A bulk deletion: find -delete or -exec rm, xargs rm, git clean, rsync --delete.
    bool bulkDeletion = false;
    // It is likely to write files.
    bool writesFiles = false;
    // The locations the deleting steps remove, absolute, standardised, links resolved, cut
    // before the first pattern component. Relative ones only when the working folder is known.
    std::vector<std::filesystem::path> deletionTargets;
    // The locations its writing steps write (redirections, copies, moves, tee, touch, …), as
    // the deletion targets are given.
    std::vector<std::filesystem::path> writeTargets;
    // A deleting step whose targets are only known when it runs.
    bool unknownDeletionTarget = false;
    // A search that deletes what it matches throughout the home folder, the file root or one
    // of their ancestors: almost always a forgotten working folder.
    std::optional<std::filesystem::path> wideSearchDeletion;
    // A package run straight from a registry (npx of a package the project lacks, pnpm dlx,
    // pipx run, uvx): downloaded code run unseen.
    bool registryRun = false;
    // Every location it writes or deletes lies in a temporary folder, and it runs nothing
    // whose writes the review cannot see.
    bool temporaryOnly = false;
    // A program that may use the network: one not known to work locally only.
    bool network = false;
    // A program that talks to the system's services (systemctl, busctl, loginctl, …).
    bool systemServices = false;
};

// Reviews `command`. `cwd` is the working folder when it is known; without it relative
// targets are not judged (a "cd" to an absolute or home path still is followed).
CommandReview reviewCommand(std::string_view command, const std::optional<std::filesystem::path>& cwd,
                            const Environment& env);

}  // namespace zorvy::terminal
