// korvant-board: the board from the terminal. It reads the same KORVANT.INI
// and speaks the same lock protocol as every copy of the board.

#include "cli/commands.h"
#include "korvant_version.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

using namespace korvant::cli;

namespace {

// Edits (insert, delete, replace, swap of neighbours) from one word to the other.
std::size_t editDistance(std::string_view a, std::string_view b) {
    // The table has one more row and column than the words have letters: d[i][j] is the cost of
    // turning the first i letters of a into the first j letters of b. Row 0 and column 0 stand for
    // an empty beginning, so empty words need no case of their own.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The three candidates drop a letter of a, add a letter of b, or step on in both
            // words, where the comparison adds 1 only when the two letters differ.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
            // Two crossed neighbours cost one edit by building on the cell two rows and columns
            // back. For "hsow" and "show", d[2][2] becomes d[0][0] + 1 = 1, where two replacements
            // would cost 2, and the equal "ow" keeps the total at 1. The tests on i and j keep the
            // unsigned indices from wrapping below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// The known word a typo most likely meant: the start of one, or one at most
// two edits away (one for short words). Empty when nothing is close.
std::string nearest(std::string_view typed, const std::vector<std::string>& known) {
    std::string best;
    // Starts as the largest distance that is accepted and shrinks to the distance of the best word
    // so far.
    std::size_t bestDistance = typed.size() <= 3 ? 1 : 2;
    for (const std::string& word : known) {
        // A beginning wins at once, whatever an earlier word scored: "rest" gives "restore"
        // although three letters are missing. It takes at least two letters, and the first such
        // word in the list is the one returned.
        if (typed.size() >= 2 && word.rfind(typed, 0) == 0)
            return word;
        const std::size_t distance = editDistance(typed, word);
        // While nothing is chosen, a distance equal to the limit still counts; after that only a
        // smaller one replaces the choice, so of two equally close words the earlier stays.
        if (distance <= bestDistance && (best.empty() || distance < bestDistance)) {
            best = word;
            bestDistance = distance;
        }
    }
    return best;
}

// The separator goes in front of each word but the first, and the last one gets " or ": three
// words give "show, dump or set", one word stands alone, and an empty list gives an empty text.
std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}

// CLI11 answers a missing or mistyped command with "A subcommand is
// required"; this says what was wrong before it parses. Returns an exit
// status, or -1 to go on.
int checkCommandWord(int argc, char** argv, const std::vector<std::string>& commands,
                     const std::vector<std::string>& globalOptions) {
    // The first argument that is neither an option nor an option's value decides the result. What
    // follows a known command is left to CLI11.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--data-dir") {
            // Steps over the option's value, which would otherwise be taken for the command: in
            // "--data-dir /srv show" the loop goes on at "show".
            ++i;
            continue;
        }
        if (arg.rfind("--data-dir=", 0) == 0 || arg == "-h" || arg == "--help" || arg == "--version")
            continue;
        if (!arg.empty() && arg.front() == '-') {
            // Only the part before '=' is compared and shown, so "--data-dri=/srv" is looked up as
            // "--data-dri", one swap away from "--data-dir". Without a '=' the whole argument is
            // the name.
            const std::string_view name = arg.substr(0, arg.find('='));
            std::string text = "unknown option " + std::string(name) + " before the command";
            if (const std::string near = nearest(name, globalOptions); !near.empty())
                text += "; did you mean " + near + "?";
            complain(text + " (see korvant-board --help)");
            return kExitUsage;
        }
        if (std::find(commands.begin(), commands.end(), arg) != commands.end())
            return -1;
        std::string text = "unknown command \"" + std::string(arg) + "\"";
        if (const std::string near = nearest(arg, commands); !near.empty())
            text += "; did you mean \"" + near + "\"?";
        else
            text += "; the commands are " + joinWords(commands);
        complain(text + " (see korvant-board --help)");
        return kExitUsage;
    }
    // Reached only when the first loop met no command word and no unknown option. A help or
    // version flag is then a full request and goes on to CLI11. The first loop can't settle this
    // at the flag itself, because a mistyped command may still follow.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--version")
            return -1;
    }
    complain("a command is needed: " + joinWords(commands) + " (see korvant-board --help)");
    return kExitUsage;
}

// The words an option takes, without the converter's table ("ENUM:value in
// {...}") CLI11 would print as its type.
template <class Map>
CLI::Validator choiceOf(const Map& words) {
    // The transformer swaps the typed word for its mapped value, ignoring case, and refuses a word
    // that is not in the map; "PDF" thus arrives as Format::pdf.
    CLI::Validator validator = CLI::CheckedTransformer(words, CLI::ignore_case);
    validator.description("");
    return validator;
}

} // namespace

// Works in four steps: declare the options, check the command word, parse, and run the one command
// that was parsed. CLI11 keeps references to the option structs declared here and fills them
// during the parse, so they have to stay in scope, and they hold the user's values only after it.
int main(int argc, char** argv) {
    CLI::App app{"The Korvant board from the terminal: show, set and check the shared board files.\n"
                 "Exit codes: 0 done, 1 failed, 64 wrong arguments, 75 another copy holds or saved the page "
                 "(nothing written; try again or give --retry).",
                 "korvant-board"};
    // Exactly one command per run, which the dispatch at the end relies on.
    app.require_subcommand(1);
    // Lets a command hand an option it does not know up to the program, so --data-dir also works
    // after the command word.
    app.fallthrough();
    app.set_version_flag("--version", std::string("korvant-board ") + KORVANT_VERSION,
                         "Print the version and exit");

    GlobalOptions global;
    app.add_option(
        "--data-dir", global.dataDir,
        "The board's data directory (default: DataDir of KORVANT.INI, else ~/.local/share/korvant; "
        "the program's own directory when run from its build tree)");

    const std::map<std::string, ColorMode> colors{
        {"auto", ColorMode::automatic}, {"always", ColorMode::always}, {"never", ColorMode::never}};

    ShowOptions show;
    auto* showCmd = app.add_subcommand("show", "Show a page as a table (red for out on a terminal)");
    showCmd->add_option("GROUP", show.group,
                        "Group number or exact title (default: the group the board shows last)");
    auto* showAll = showCmd->add_flag("--all", show.all, "Every group");
    // CLI11 refuses --all together with a GROUP as a parse error, so runShow does not have to
    // choose between them.
    showAll->excludes(showCmd->get_option("GROUP"));
    showCmd->add_option("--color", show.color, "Colour the out rows: auto (on a terminal), always or never")
        ->transform(choiceOf(colors))
        ->type_name("WHEN");
    showCmd->add_option("--retry", show.retry, "Seconds to keep trying while another copy holds a page");
    const std::map<std::string, Format> formats{
        {"text", Format::text}, {"csv", Format::csv}, {"html", Format::html}, {"pdf", Format::pdf}};
    showCmd->add_option("--format", show.format, "text (the default), csv, html or pdf")
        ->transform(choiceOf(formats))
        ->type_name("FORMAT");
    showCmd->add_option("-o,--output", show.output, "Write the sheet to this file instead of stdout");

    DumpOptions dump;
    bool jsonFlag = true;
    auto* dumpCmd = app.add_subcommand("dump", "Every field of a page as JSON");
    dumpCmd->add_option("GROUP", dump.group,
                        "Group number or exact title (default: the group the board shows last)");
    dumpCmd->add_flag("--json", jsonFlag, "JSON output (the only format)");
    dumpCmd->add_option("--retry", dump.retry, "Seconds to keep trying while another copy holds the page");

    SetOptions set;
    auto* setCmd =
        app.add_subcommand("set", "Change a member's row or the page message, as a copy of the board does");
    setCmd->add_option("GROUP", set.group, "Group number or exact title")->required();
    setCmd->add_option("ROW", set.row, "Row 1 to 10, or a member's exact name");
    auto* inFlag = setCmd->add_flag("--in", set.in, "Mark the member in");
    auto* outFlag = setCmd->add_flag("--out", set.out, "Mark the member out");
    // One command line can't mark a member both in and out; the pair ends in exit 64 before any
    // page is touched.
    inFlag->excludes(outFlag);
    setCmd->add_option("--where", set.whereabouts, "Whereabouts text");
    setCmd->add_option("--return", set.returnText, "Return text");
    setCmd->add_option("--message", set.message, "The row's message");
    setCmd->add_option("--page-message", set.pageMessage, "The page's own message line");
    setCmd->add_option(
        "--retry", set.retry,
        "Seconds to keep trying while another copy holds or saves the page (exit 75 after that)");
    setCmd->add_flag("--create", set.create, "Create the page file when it does not exist yet");
    setCmd->add_flag("--force", set.force,
                     "Write even when the page file looks damaged (no backup is made then)");
    setCmd->add_flag("-v,--verbose", set.verbose, "Report attempts and refusals on stderr");

    auto* groupsCmd = app.add_subcommand("groups", "Number, title and page file of each group");

    RollCallOptions roll;
    auto* rollCmd =
        app.add_subcommand("roll-call", "Everyone shown in, over all groups (for an evacuation count); falls back to this machine's snapshots when the share cannot be read");
    // Kept apart from roll.format and merged into it after the parse. The exclusion below makes
    // "--csv --format pdf" an error, so neither of the two silently wins.
    bool rollCsv = false;
    auto* rollCsvFlag = rollCmd->add_flag("--csv", rollCsv, "CSV output (the same as --format csv)");
    rollCmd->add_option("--format", roll.format, "text (the default), csv, html or pdf: a sheet with a tick column")
        ->transform(choiceOf(formats))
        ->type_name("FORMAT")
        ->excludes(rollCsvFlag);
    rollCmd->add_option("-o,--output", roll.output, "Write the sheet to this file instead of stdout");
    rollCmd->add_flag("--offline", roll.offline,
                      "Count from this machine's snapshots of the pages, without reading the share");
    rollCmd->add_option("--retry", roll.retry, "Seconds to keep trying a page another copy holds")
        ->capture_default_str();

    RestoreOptions restore;
    auto* restoreCmd = app.add_subcommand("restore", "Put a page's backup back, under the edit lock");
    restoreCmd->add_option("GROUP", restore.group, "Group number or exact title")->required();
    restoreCmd->add_flag("--yes", restore.yes, "Really do it (without it, only tell what would happen)");
    restoreCmd->add_flag("--force", restore.force, "Put back a backup that looks damaged");
    restoreCmd->add_option("--retry", restore.retry,
                           "Seconds to keep trying while another copy holds the page");

    auto* checkCmd = app.add_subcommand("check", "Check the data directory, the files and the edit lock");
    PeerOptions peer;
    checkCmd->add_flag("--peer", peer.peer,
                       "Check the share between two desks: run it on both at the same time against the "
                       "same data directory (exit 1 when the share is not safe for the board)");
    checkCmd->add_option("--wait", peer.wait, "With --peer: seconds to wait for the other desk")
        ->capture_default_str();

    std::vector<std::string> commands;
    // The empty filter asks for every defined command, while a call without an argument would
    // return the parsed ones. This has to come after the last add_subcommand, or a command would
    // be reported as unknown.
    for (const CLI::App* command : app.get_subcommands({}))
        commands.push_back(command->get_name());
    // Runs before the parse so that its message replaces CLI11's. Any status from 0 up ends the
    // program; -1 lets the parse go ahead.
    if (const int status = checkCommandWord(argc, argv, commands, {"--data-dir", "--help", "--version"});
        status >= 0)
        return status;

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version requests arrive as exceptions too: exit() prints their text and returns
        // 0. For real errors it prints the message and returns one of CLI11's own codes, which all
        // become 64 so that scripts meet only the codes listed in the help.
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

    // Each command's return value is the exit status. An exception that leaves a command becomes a
    // message on stderr and exit 1.
    try {
        if (showCmd->parsed()) {
            return runShow(global, show);
        }
        if (dumpCmd->parsed()) {
            return runDump(global, dump);
        }
        if (setCmd->parsed()) {
            return runSet(global, set);
        }
        if (groupsCmd->parsed()) {
            return runGroups(global);
        }
        if (rollCmd->parsed()) {
            // --csv is only a short form; from here on runRollCall sees a single format.
            if (rollCsv) {
                roll.format = Format::csv;
            }
            return runRollCall(global, roll);
        }
        if (restoreCmd->parsed()) {
            return runRestore(global, restore);
        }
        if (checkCmd->parsed()) {
            // --wait reaches only the check between two desks; without --peer its value is not
            // passed on.
            return peer.peer ? runPeerCheck(global, peer) : runCheck(global);
        }
    } catch (const std::exception& e) {
        complain(e.what());
        return kExitFailure;
    }
    // Not reached after a successful parse, since one command is required and each one has its
    // branch above; it gives the function a defined result.
    return kExitUsage;
}
