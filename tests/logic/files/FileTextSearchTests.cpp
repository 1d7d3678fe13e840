/*
 * Runs text searches over files written to a temporary folder and checks the JSON answer: where
 * the matches are, and how many files were visited, scanned or skipped. The fixture's `search`
 * hands its arguments to `searchTextOperation` and unwraps the followup, and `places` turns the
 * matches into short strings to compare. Two tests work without the fixture, on the texts a
 * pattern needs for a match and on the expression built from a file pattern. The document readers
 * start out unset, so documents count as skipped until a test supplies a reader.
 */
#include "files/FileTextSearch.h"

#include "tools/ToolContractError.h"
#include "common/Cancellation.h"
#include "files/FileTools.h"

#include "FilesTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvy::files::testing {
namespace {

using zorvy::testing::errorText;

class TextSearch : public ::testing::Test {
protected:
    // An empty target searches the whole root. A result without a followup, such as the message
    // for a missing target, comes back unchanged, so a test can compare it whole.
    Json search(const Json& arguments, const fs::path& target = {}) {
        Json r = FileTextSearch::searchTextOperation(target.empty() ? root : target, root, arguments, readers);
        return r.contains("followup") ? r["followup"] : r;
    }
    // "relative_path:line:column" of every match.
    static std::vector<std::string> places(const Json& followup) {
        std::vector<std::string> out;
        for (const auto& m : followup["matches"])
            out.push_back(m["relative_path"].get<std::string>() + ":" + std::to_string(m["line"].get<int>()) + ":" +
                          std::to_string(m["column"].get<int>()));
        std::sort(out.begin(), out.end());
        return out;
    }
    void write(const std::string& relative, const std::string& bytes) { zorvy::testing::writeFile(root / relative, bytes); }

    // `tmp` must stay above `root`, which is initialised from its path.
    zorvy::testing::TempDir tmp;
    fs::path root = tmp.path();
    DocumentTextReaders readers;
};

TEST_F(TextSearch, LiteralMatchesOnePerLineWithUtf16Columns) {
    write("notes.txt", "Alpha alpha\n\tALPHA\nnone\n");
    write("intl.txt", "\xf0\x9f\x98\x80 \xc3\x89" "cole\n\xc3\xa9" "cole");  // "😀 École\nécole"
    // The blanks around the query are trimmed. "Alpha alpha" holds it twice but gives one match,
    // at column 1, since a line is reported once at its first hit.
    Json f = search({{"query", "  alpha "}});
    EXPECT_EQ(f["query"], "alpha");
    EXPECT_EQ(places(f), (std::vector<std::string>{"notes.txt:1:1", "notes.txt:2:2"}));
    EXPECT_EQ(f["files_scanned"], 2);
    EXPECT_EQ(f["files_visited"], 2);
    EXPECT_EQ(f["truncated"], false);
    // The preview drops the leading tab, while the column still counts it: ALPHA is reported at
    // column 2.
    for (const auto& m : f["matches"]) {
        if (m["line"] == 2) {
            EXPECT_EQ(m["preview"], "ALPHA");
        }
    }

    EXPECT_EQ(places(search({{"query", "alpha"}, {"case_sensitive", "yes"}})),
              (std::vector<std::string>{"notes.txt:1:7"}));
    // The emoji takes two UTF-16 units and the space one, so the capital É is at column 4.
    // Counting code points would give 3, counting bytes 6.
    EXPECT_EQ(places(search({{"query", "\xc3\xa9" "cole"}})), (std::vector<std::string>{"intl.txt:1:4", "intl.txt:2:1"}));
    EXPECT_EQ(places(search({{"query", "\xc3\xa9" "cole"}, {"case_sensitive", true}})),
              (std::vector<std::string>{"intl.txt:2:1"}));
    EXPECT_TRUE(search({{"query", "a\nb"}})["matches"].empty());
    // An ASCII query over text that is not ASCII still ignores case, in UTF-16 columns.
    write("cafe.txt", "caf\xc3\xa9 ALPHA");
    // Four letters and a space come before ALPHA, hence column 6. A byte count would give 7,
    // because é takes two bytes.
    EXPECT_EQ(places(search({{"query", "alpha"}, {"file_pattern", "cafe.*"}})), (std::vector<std::string>{"cafe.txt:1:6"}));
}

TEST_F(TextSearch, RegularExpressionsAreMatchedPerLine) {
    write("code.py", "def f():\n    return 1\n\ndef g():\n");
    EXPECT_EQ(places(search({{"query", "^def (f|g)"}, {"regex", true}})),
              (std::vector<std::string>{"code.py:1:1", "code.py:4:1"}));
    EXPECT_EQ(places(search({{"query", "^$"}, {"regex", true}})),
              (std::vector<std::string>{"code.py:3:1", "code.py:5:1"}));
    EXPECT_EQ(places(search({{"query", "return \\d"}, {"regex", "on"}})), (std::vector<std::string>{"code.py:2:5"}));

    // Only the start of the message is compared, as the rest explains what is wrong with the
    // pattern.
    EXPECT_EQ(errorText([&] { search({{"query", "("}, {"regex", true}}); }).rfind(
                  "The search regular expression is invalid: ", 0),
              0u);
    write("paren.txt", "f(x)");
    // Without `regex` the unclosed parenthesis is ordinary text, so it matches instead of raising
    // an error.
    EXPECT_EQ(places(search({{"query", "f(x"}})), (std::vector<std::string>{"paren.txt:1:1"}));
    EXPECT_EQ(errorText([&] { search({{"query", " \n"}}); }), "Provide a 'query' to search for in file contents.");
    EXPECT_EQ(errorText([&] { search({{"query", 5}}); }), "Provide a 'query' to search for in file contents.");
}

// Every match of the pattern must hold at least one of the returned texts, which lets a search
// pass over lines holding none. A null result means no such text could be named, so no line may be
// passed over.
TEST(RequiredLiterals, AreTextsEveryMatchHolds) {
    using L = std::optional<std::vector<std::string>>;
    struct Case {
        std::string pattern;
        // True when case is ignored. The expected texts are then lower-cased: `NeedLe` gives
        // "needle" with it and "NeedLe" without.
        bool fold;
        L want;
    };
    // Among candidates the one with the longest shortest text wins. In `(error|warn) at` the
    // alternatives guarantee 4 characters and " at" only 3, so both words are returned; " at last"
    // guarantees 8 and wins instead. An optional part ends a run: `colou?r` leaves "colo" and "r",
    // and the longer is kept.
    for (const auto& c : std::vector<Case>{
             {"needle\\s*=\\s*\\d+", true, L{{"needle"}}},
             {"NeedLe", true, L{{"needle"}}},
             {"NeedLe", false, L{{"NeedLe"}}},
             {"colou?r", true, L{{"colo"}}},
             {"ab+c", false, L{{"ab"}}},
             {"x{0,3}yz", false, L{{"yz"}}},
             {"gr[ae]y", false, L{{"gr"}}},
             {"a\\.b\\+c", false, L{{"a.b+c"}}},
             {"\\Qa.b\\E+x", false, L{{"a.b"}}},
             {"(?:error|warn)ing: \\d", true, L{{"ing: "}}},
             {"(?:error|warn)ings", true, L{{"ings"}}},
             {"error|warning", true, L{{"error", "warning"}}},
             {"(error|warn) at", true, L{{"error", "warn"}}},  // the longer shortest text
             {"(error|warn) at last", true, L{{" at last"}}},
             {"(error|warn)", true, L{{"error", "warn"}}},
             {"(error|warn)?x", true, L{{"x"}}},
             {"(?<tag>abc)+", false, L{{"abc"}}},
             {"(?=abc)d", false, L{{"d"}}},
             {"(abc)\\1", false, L{{"abc"}}},
             {"\\p{L}+ foo", false, L{{" foo"}}},
             {"\\x{41}bc", false, L{{"bc"}}},
             // Without case, a character beyond ASCII is not a literal: "\u00df" also matches "ss".
             {"stra\u00dfe", true, L{{"stra"}}},
             {"stra\u00dfe", false, L{{"stra\u00dfe"}}},
             {"\u00e9cole", true, L{{"cole"}}},
             // No text is required.
             {"\\d+", true, std::nullopt},
             {"^$", true, std::nullopt},
             {"error|\\d+", true, std::nullopt},
             {"(?:abc)?", true, std::nullopt},
             {"(?!abc)", false, std::nullopt},
             {"\u00df", true, std::nullopt},
             // Options, comments and unknown escapes: no guess.
             {"(?i)abc", false, std::nullopt},
             {"(?-x)abc", true, std::nullopt},
             {"(?#note)abc", true, std::nullopt},
             {"abc\\Kdef", false, std::nullopt},
             {"[]a]bc", false, std::nullopt},
         }) {
        EXPECT_EQ(FileTextSearch::requiredLiterals(c.pattern, c.fold), c.want) << c.pattern;
    }
}

// The lines holding a required text are matched one at a time as every line otherwise is:
// the same matches, columns, previews and counts as with the texts' search turned off (an
// option group the prefilter doesn't read).
TEST_F(TextSearch, RequiredTextsFindWhatTheLineByLineSearchFinds) {
    // With CRLF endings, a pattern ending in `$` must match before the carriage return, as it does
    // at a plain newline.
    write("a/crlf.txt", "Needle = 12\r\nneedle=3\r\nno match\r\nends with needle=7\r\n\r\n");
    write("a/last.txt", "first\n\nends with NEEDLE = 42");
    write("b/colors.txt", "color\ncolour\nCOLOUR\ngray grey GREY\nx.y a.b+c 1+1\nabab abc abcabc\n");
    // The Kelvin sign equals "k" and the long s equals "s" when case is ignored, yet their bytes
    // differ from the ASCII letters. A byte search for "kelvin" would wrongly rule out the first
    // line.
    write("b/intl.txt", "\xe2\x84\xaa" "elvin 5\n\xc3\x89" "COLE \xc3\xa9" "cole\nSTRASSE stra\xc3\x9f" "e\n"
                        "\xc5\xbfome needle=1\n");  // Kelvin sign, long s
    write("b/ascii-intl.txt", "ECOLE kelvin 5\nstrasse\n");
    write("c/invalid.txt", "needle = 1\xff\n");
    std::string many;
    // Line i + 1 holds `needle=i`. With 150 such lines, a search has to stop at the limit of 100
    // matches.
    for (int i = 0; i < 150; ++i) many += "line " + std::to_string(i) + " needle=" + std::to_string(i) + "\n";
    write("c/many.txt", many);
    for (const std::string& pattern : std::vector<std::string>{
             "needle\\s*=\\s*\\d+", "needle=\\d$", "\\d$", "needle=7$", "^needle", "colou?r$", "gr[ae]y",
             "a\\.b\\+c", "\\Qa.b\\E", "(ab)\\1", "abc(?=abc)", "error|needle", "GREY|^colour",
             "kelvin \\d", "\u00e9cole", "stra\u00dfe", "some needle", "ends with", "x{0}needle", "(?:ends)+ with"}) {
        for (bool caseSensitive : {false, true}) {
            // The prefix makes `requiredLiterals` return nothing, as its table shows for
            // `(?-x)abc`, so this run gives the line-by-line answer.
            Json expected = search({{"query", "(?-x)" + pattern}, {"regex", true}, {"case_sensitive", caseSensitive}});
            Json got = search({{"query", pattern}, {"regex", true}, {"case_sensitive", caseSensitive}});
            // The answer repeats the query, which differs by the prefix, so it is left out of the
            // comparison.
            expected.erase("query");
            got.erase("query");
            EXPECT_EQ(got, expected) << pattern << (caseSensitive ? " (case-sensitive)" : "");
        }
    }
    // A few results stated outright, so the comparison above can't agree on nothing.
    EXPECT_EQ(places(search({{"query", "needle\\s*=\\s*\\d+$"}, {"regex", true}}, root / "a")),
              (std::vector<std::string>{"a/crlf.txt:1:1", "a/crlf.txt:2:1", "a/crlf.txt:4:11", "a/last.txt:3:11"}));
    EXPECT_EQ(places(search({{"query", "kelvin \\d"}, {"regex", true}}, root / "b")),
              (std::vector<std::string>{"b/ascii-intl.txt:1:7", "b/intl.txt:1:1"}));
    EXPECT_EQ(places(search({{"query", "some needle"}, {"regex", true}}, root / "b")),
              (std::vector<std::string>{"b/intl.txt:4:1"}));
    Json invalid = search({{"query", "needle"}, {"regex", true}}, root / "c" / "invalid.txt");
    EXPECT_TRUE(invalid["matches"].empty());
    EXPECT_EQ(invalid["skipped_unreadable_or_large"], 1);
    Json truncated = search({{"query", "needle=\\d+"}, {"regex", true}}, root / "c" / "many.txt");
    EXPECT_EQ(truncated["matches"].size(), 100u);
    EXPECT_EQ(truncated["matches"][99]["line"], 100);
    EXPECT_EQ(truncated["truncated"], true);
}

TEST_F(TextSearch, AMatchThatRunsOutOfTimeSkipsItsFile) {
    write("slow.txt", "found here\n" + std::string(40, 'a') + "b\n");
    // `(a+)+$` can split the 40 letters in 2^39 ways before it fails at the "b", so the matcher
    // gives up. The first line had already matched "found", but the whole file is dropped and
    // counted as skipped, not scanned.
    Json f = search({{"query", "^(found|(a+)+$)"}, {"regex", true}});
    EXPECT_TRUE(f["matches"].empty());
    EXPECT_EQ(f["files_scanned"], 0);
    EXPECT_EQ(f["skipped_unreadable_or_large"], 1);
}

TEST_F(TextSearch, WalkSkipsWhatItMustNotRead) {
    write("a.md", "needle");
    write("b.txt", "needle");
    write("c.js", "needle");
    write(".env", "needle");
    write("node_modules/x.txt", "needle");
    write(".git/config", "needle");
    write("sub/Library/deep.txt", "needle");
    // The content is plain text, so the name alone gets the file skipped, with the extension in
    // capitals.
    write("pic.PNG", "needle");
    // The explicit length keeps the zero byte, where a plain C string would end before it.
    write("blob.txt", std::string("needle\0", 7));
    write("latin.txt", "needle \xe9");
    write("big.txt", std::string(FileTools::maxTextSearchFileBytes + 1, 'x'));
    write("outside/secret.txt", "needle");
    fs::create_directories(root / "in");
    // The link leads to a file that the walk also reaches by its real path. Following it would
    // report the same text twice.
    fs::create_symlink(root / "outside/secret.txt", root / "in/link.txt");
    fs::create_symlink(root / "outside", root / "in/linkdir");
    // Opening a pipe for reading blocks until a writer appears. There is none here, so a search
    // that opened it would hang.
    ASSERT_EQ(::mkfifo((root / "in/pipe.txt").c_str(), 0600), 0);

    Json f = search({{"query", "needle"}});
    EXPECT_EQ(places(f), (std::vector<std::string>{".env:1:1", "a.md:1:1", "b.txt:1:1", "c.js:1:1",
                                                   "outside/secret.txt:1:1"}));
    // Links, the pipe and the skipped folders are passed over uncounted; the png, binary,
    // Latin-1 and oversized files are visited and skipped.
    EXPECT_EQ(f["files_visited"], 9);
    EXPECT_EQ(f["skipped_unreadable_or_large"], 4);
    EXPECT_EQ(f["files_scanned"], 5);

    // Commas and semicolons both separate patterns, and blank entries are dropped. Case is
    // ignored, so `*.TXT` finds b.txt.
    f = search({{"query", "needle"}, {"file_pattern", " *.md; *.TXT ,,"}});
    EXPECT_EQ(f["file_pattern"], "*.md,*.TXT");
    EXPECT_EQ(places(f), (std::vector<std::string>{"a.md:1:1", "b.txt:1:1", "outside/secret.txt:1:1"}));
    EXPECT_EQ(places(search({{"query", "needle"}, {"file_pattern", "outside/*"}})),
              (std::vector<std::string>{"outside/secret.txt:1:1"}));

    // A single target that is a pipe is skipped, never opened for a blocking read.
    f = search({{"query", "needle"}}, root / "in/pipe.txt");
    // Named as the target, the pipe is counted as visited and skipped, unlike in the walk, which
    // leaves it uncounted.
    EXPECT_EQ(f["files_visited"], 1);
    EXPECT_EQ(f["skipped_unreadable_or_large"], 1);
    EXPECT_EQ(search({{"query", "x"}}, root / "missing"),
              (Json{{"message", "There is no file or folder at `" + (root / "missing").string() + "` to search in."}}));
}

TEST_F(TextSearch, DocumentsGoThroughTheReaders) {
    write("report.pdf", std::string("%PDF-1.7 binary\0", 16));
    write("memo.docx", "PK");
    // No reader is set yet, so both documents are skipped without an error.
    EXPECT_EQ(search({{"query", "quarterly"}})["skipped_unreadable_or_large"], 2);
    readers.readPDF = [](const fs::path&) { return std::string("page one\n\nquarterly numbers"); };
    // A reader that throws costs only its own file: the search goes on and counts the document as
    // skipped.
    readers.readOffice = [](const fs::path&) -> std::string { throw ToolContractError("broken"); };
    Json f = search({{"query", "quarterly"}});
    // Lines are counted in the text the reader returned, where a blank line comes before the
    // match.
    EXPECT_EQ(places(f), (std::vector<std::string>{"report.pdf:3:1"}));
    EXPECT_EQ(f["skipped_unreadable_or_large"], 1);
}

TEST_F(TextSearch, StopsAtTheMatchAndVisitLimits) {
    std::string many;
    for (int i = 0; i < 150; ++i) many += "hit\n";
    write("many.txt", many);
    Json f = search({{"query", "hit"}});
    EXPECT_EQ(f["matches"].size(), 100u);
    EXPECT_EQ(f["truncated"], true);

    fs::remove(root / "many.txt");
    fs::create_directories(root / "flat");
    // Each descriptor is closed at once, so creating this many files doesn't use up the process's
    // limit.
    for (std::size_t i = 0; i < FileTools::findMaxVisits + 5; ++i)
        ::close(::open((root / "flat" / std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0600));
    f = search({{"query", "nothing"}});
    EXPECT_EQ(f["files_visited"], static_cast<int>(FileTools::findMaxVisits));
    // Reported even though nothing matched, because files were left unvisited and the empty result
    // isn't complete.
    EXPECT_EQ(f["truncated"], true);

    // A cancelled turn stops the walk at once.
    CancellationFlag cancel;
    cancel.cancel();
    f = FileTextSearch::searchTextOperation(root, root, {{"query", "nothing"}}, readers, &cancel)["followup"];
    // One file is still counted before the flag, set ahead of the call, ends the walk.
    EXPECT_EQ(f["files_visited"], 1);
    EXPECT_EQ(f["truncated"], true);
}

TEST(GlobExpressions, AnchoredAndLiteral) {
    auto g = FileTextSearch::globExpression("*.MD");
    EXPECT_TRUE(g.search("notes.md"));
    EXPECT_FALSE(g.search("notes.md.bak"));
    // `?` stands for exactly one character. The parentheses are literal: read as a group, they
    // would let "abc1.txt" match.
    auto q = FileTextSearch::globExpression("a?c(1).txt");
    EXPECT_TRUE(q.search("abc(1).txt"));
    EXPECT_FALSE(q.search("abbc(1).txt"));
    EXPECT_FALSE(q.search("abc1.txt"));
}

}  // namespace
}  // namespace zorvy::files::testing
