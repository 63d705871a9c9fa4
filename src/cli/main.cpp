// korvant-board: the board from the terminal. It reads the same KORVANT.INI
// and speaks the same lock protocol as every copy of the board.

#include "cli/commands.h"

#include <CLI/CLI.hpp>
#include <exception>
#include <iostream>
#include <map>

using namespace korvant::cli;

int main(int argc, char** argv) {
    CLI::App app{"The Korvant board from the terminal: show, set and check the shared board files.\n"
                 "Exit codes: 0 done, 1 failed, 64 wrong arguments, 75 another copy holds or saved the page "
                 "(nothing written; try again or give --retry).",
                 "korvant-board"};
    app.require_subcommand(1);
    app.fallthrough();

    GlobalOptions global;
    app.add_option(
        "--data-dir", global.dataDir,
        "The board's data directory (default: DataDir of KORVANT.INI, else ~/.local/share/korvant)");

    const std::map<std::string, ColorMode> colors{
        {"auto", ColorMode::automatic}, {"always", ColorMode::always}, {"never", ColorMode::never}};

    ShowOptions show;
    auto* showCmd = app.add_subcommand("show", "Show a page as a table (red for out on a terminal)");
    showCmd->add_option("GROUP", show.group,
                        "Group number or exact title (default: the group the board shows last)");
    auto* showAll = showCmd->add_flag("--all", show.all, "Every group");
    showAll->excludes(showCmd->get_option("GROUP"));
    showCmd->add_option("--color", show.color, "auto, always or never")
        ->transform(CLI::CheckedTransformer(colors, CLI::ignore_case));
    showCmd->add_option("--retry", show.retry, "Seconds to keep trying while another copy holds a page");
    const std::map<std::string, Format> formats{
        {"text", Format::text}, {"csv", Format::csv}, {"html", Format::html}, {"pdf", Format::pdf}};
    showCmd->add_option("--format", show.format, "text (the default), csv, html or pdf")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case));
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
    bool rollCsv = false;
    auto* rollCsvFlag = rollCmd->add_flag("--csv", rollCsv, "CSV output (the same as --format csv)");
    rollCmd->add_option("--format", roll.format, "text (the default), csv, html or pdf: a sheet with a tick column")
        ->transform(CLI::CheckedTransformer(formats, CLI::ignore_case))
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? kExitOk : kExitUsage;
    }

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
            if (rollCsv) {
                roll.format = Format::csv;
            }
            return runRollCall(global, roll);
        }
        if (restoreCmd->parsed()) {
            return runRestore(global, restore);
        }
        if (checkCmd->parsed()) {
            return runCheck(global);
        }
    } catch (const std::exception& e) {
        complain(e.what());
        return kExitFailure;
    }
    return kExitUsage;
}
