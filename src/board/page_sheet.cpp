/*
 * Turns a filled Sheet into CSV or HTML text, and decides which word a member's row gets. The rows
 * are picked beforehand by sheetRows, which asks shownIn for a roll call and presenceWord for
 * pages; sheetGroupOf starts a group, and its caller adds the rows. Both writers walk the groups
 * and rows in the order given and leave the sheet unchanged. Texts sit in the sheet raw and are
 * quoted or escaped only as they are written out.
 */
#include "board/page_sheet.h"

namespace korvant::board {
namespace {

// Every field is quoted, so commas and line breaks inside a text stay part of it. A quote is
// doubled: a"b becomes "a""b", and an empty text becomes "".
std::string csvField(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + "\"";
}

// One pass over the input, so the ampersand of an entity just added is not escaped again. The
// bytes of multi-byte UTF-8 characters pass through the default case unchanged.
std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // CR LF is one line break, so its LF is skipped; a lone CR still gives a break. The bounds
        // test covers a CR at the very end.
        case '\r':
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            out += "<br>";
            break;
        case '\n': out += "<br>"; break;
        default: out += c;
        }
    }
    return out;
}

// The heading is returned unescaped; sheetHtml escapes it.
std::string groupHeading(const SheetGroup& g) {
    std::string heading = "Group " + std::to_string(g.group);
    if (!g.title.empty())
        heading += " \xE2\x80\x94 " + g.title; // an em dash
    return heading;
}

// Only the text is escaped. The attributes go in as they are, with their own leading space, so
// they must be markup from the code and never a member's text.
std::string cell(std::string_view text, const char* attributes = "") {
    return std::string("<td") + attributes + ">" + escapeHtml(text) + "</td>";
}

} // namespace

// The order matters: "2" is out even on a row without a name, and any value other than "1" or "2"
// counts as in only beside a name. A named row holding "5" is "in"; a nameless one gives "".
std::string presenceWord(const MemberRow& row) {
    if (row.Presence.text() == "2")
        return "out";
    if (row.Presence.text() == "1" || !row.Name.empty())
        return "in";
    return "";
}

// Stricter than presenceWord: a nameless row marked "1" is "in" there but is not counted here.
bool shownIn(const MemberRow& row) { return !row.Name.empty() && row.Presence.text() != "2"; }

SheetGroup sheetGroupOf(const GroupTable& table, int group) {
    SheetGroup g;
    g.group = group;
    // Groups count from 1. A number outside the range never reaches the table, and title and page
    // file stay empty.
    if (group >= 1 && group <= kMaxGroups) {
        g.title = table.group(group).Title.text();
        g.pageFile = table.group(group).PageFile.text();
    }
    return g;
}

int countRows(const Sheet& sheet) {
    int n = 0;
    for (const SheetGroup& g : sheet.groups)
        n += static_cast<int>(g.rows.size());
    return n;
}

std::string sheetCsv(const Sheet& sheet) {
    std::string out = "group,title,row,name,presence,whereabouts,return,message,updated,snapshot\r\n";
    for (const SheetGroup& g : sheet.groups) {
        for (const SheetRow& r : g.rows) {
            // These fields must keep the order of the header line. Presence is the file's own
            // value, not the word. A group without rows adds no line, so its problem or message
            // does not appear.
            out += std::to_string(g.group) + ',' + csvField(g.title) + ',' + std::to_string(r.row) + ',' +
                   csvField(r.name) + ',' + csvField(r.presenceField) + ',' + csvField(r.whereabouts) + ',' +
                   csvField(r.returnText) + ',' + csvField(r.message) + ',' + csvField(r.updatedIso) + ',' +
                   csvField(g.fromSnapshot ? g.snapshotReadIso : std::string()) + "\r\n";
        }
    }
    return out;
}

std::string sheetHtml(const Sheet& sheet) {
    const bool roll = sheet.kind == SheetKind::rollCall;
    const std::string title = roll ? "Roll call" : "Board";
    std::string out = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                      "</title>\n<style>\n"
                      "body { font-family: sans-serif; font-size: 10pt; }\n"
                      "table { border-collapse: collapse; width: 100%; margin-bottom: 12pt; }\n"
                      "th, td { border: 1px solid #808080; padding: 3px 6px; text-align: left; "
                      "vertical-align: top; }\n"
                      "th { background-color: #e0e0e0; font-size: 9pt; font-weight: normal; }\n"
                      "td.tick { width: 28pt; }\n"
                      "td.out { background-color: #ff0000; color: #ffffff; }\n"
                      ".note { color: #b00000; font-weight: bold; }\n"
                      "</style></head>\n<body>\n";
    out += "<h1>" + title + "</h1>\n";
    out += "<p class=\"made\">Made " + escapeHtml(sheet.made);
    // sheetRows lists only members shown in for a roll call, so the plain row count is the number
    // in.
    if (roll)
        out += " \xC2\xB7 " + std::to_string(countRows(sheet)) + " in";
    out += "</p>\n";
    for (const std::string& note : sheet.notes)
        out += "<p class=\"note\">" + escapeHtml(note) + "</p>\n";
    for (const SheetGroup& g : sheet.groups) {
        out += "<h2>" + escapeHtml(groupHeading(g)) + "</h2>\n";
        if (g.fromSnapshot)
            out += "<p class=\"note\">From this machine's snapshot, read " + escapeHtml(g.snapshotRead) + " (" +
                   escapeHtml(g.snapshotAge) + " old)</p>\n";
        if (!g.problem.empty())
            out += "<p class=\"note\">" + escapeHtml(g.problem) + "</p>\n";
        if (!g.pageMessage.empty())
            out += "<p class=\"message\">" + escapeHtml(g.pageMessage) + "</p>\n";
        // A group with a problem has had it printed above, so it does not also say that nobody is
        // there. Either way no empty table is written.
        if (g.rows.empty()) {
            if (g.problem.empty())
                out += roll ? "<p>Nobody shown in.</p>\n" : "<p>Nobody on this page.</p>\n";
            continue;
        }
        // The attributes too: Qt's rich text, which prints the sheet, reads
        // a table's width and borders from them rather than from the style.
        out += "<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"4\">\n<thead><tr>";
        // The headings must match the cells below in number and order: five for a roll call, seven
        // for pages, whose widths add up to 100%.
        out += roll ? "<th width=\"10%\">Tick</th><th>Name</th><th>Whereabouts</th><th>Return</th><th>Updated</th>"
                    : "<th width=\"7%\">No</th><th width=\"18%\">Name</th><th width=\"9%\">In/Out</th>"
                      "<th width=\"25%\">Whereabouts</th><th width=\"11%\">Return</th>"
                      "<th width=\"15%\">Message</th><th width=\"15%\">Updated</th>";
        out += "</tr></thead>\n<tbody>\n";
        for (const SheetRow& r : g.rows) {
            out += "<tr>";
            if (roll) {
                out += "<td class=\"tick\"></td>" + cell(r.name) + cell(r.whereabouts) + cell(r.returnText) +
                       cell(r.updated);
            } else {
                // This tests presenceWord's result, not the file's "2". Both the name and the
                // In/Out cell get the shade.
                const char* shade = r.presence == "out" ? " class=\"out\" bgcolor=\"#ff0000\"" : "";
                out += cell(std::to_string(r.row)) + cell(r.name, shade) + cell(r.presence, shade) +
                       cell(r.whereabouts) + cell(r.returnText) + cell(r.message) + cell(r.updated);
            }
            out += "</tr>\n";
        }
        out += "</tbody></table>\n";
    }
    out += "</body></html>\n";
    return out;
}

} // namespace korvant::board
