#!/usr/bin/env python3
"""Turns a manual page written in a small Markdown subset into roff.

    mkman.py SOURCE VERSION DATE OUTPUT

The subset, and nothing more:
  # name(section) -- summary      the title line (first line)
  ## HEADING  / ### Subheading     sections
  blank line                       new paragraph
  * term                           a tagged paragraph: the term, then the
    indented lines below it        lines below it, indented two spaces
  ```  ...  ```                    an example, printed as it is
  `code` or **bold**, *italic*     inline faces
"""
import re
import sys


def escape(text):
    text = text.replace("\\", "\\e")
    return text


def inline(text):
    out = []
    pos = 0
    pattern = re.compile(r"`([^`]+)`|\*\*([^*]+)\*\*|\*([^*]+)\*")
    for m in pattern.finditer(text):
        out.append(escape(text[pos:m.start()]))
        if m.group(1) is not None:
            out.append("\\fB" + escape(m.group(1)).replace("-", "\\-") + "\\fR")
        elif m.group(2) is not None:
            out.append("\\fB" + escape(m.group(2)) + "\\fR")
        else:
            out.append("\\fI" + escape(m.group(3)) + "\\fR")
        pos = m.end()
    out.append(escape(text[pos:]))
    line = "".join(out)
    # A line starting with a control character would be read as a request.
    if line.startswith((".", "'")):
        line = "\\&" + line
    return line


def convert(lines, version, date):
    title = re.match(r"#\s+([\w.-]+)\((\d)\)\s+--\s+(.*)", lines[0])
    if not title:
        raise SystemExit("the first line must be: # name(section) -- summary")
    name, section, summary = title.groups()
    out = [
        '.TH "%s" "%s" "%s" "korvant %s" "Korvant"' % (name.upper(), section, date, version),
        ".SH NAME",
        "%s \\- %s" % (escape(name).replace("-", "\\-"), escape(summary)),
    ]
    in_example = False
    paragraph_open = False
    for raw in lines[1:]:
        line = raw.rstrip("\n")
        if line.startswith("```"):
            if in_example:
                out.append(".EE")
                out.append(".RE")
            else:
                out.append(".RS 4")
                out.append(".EX")
            in_example = not in_example
            paragraph_open = False
            continue
        if in_example:
            out.append(escape(line) if not line.startswith((".", "'")) else "\\&" + escape(line))
            continue
        if not line.strip():
            paragraph_open = False
            continue
        if line.startswith("### "):
            out.append('.SS "%s"' % line[4:].strip())
            paragraph_open = False
        elif line.startswith("## "):
            out.append('.SH "%s"' % line[3:].strip().upper())
            paragraph_open = False
        elif line.startswith("* "):
            out.append(".TP")
            out.append(inline(line[2:].strip()))
            paragraph_open = True
        elif line.startswith("  ") and paragraph_open:
            out.append(inline(line.strip()))
        else:
            if not paragraph_open:
                out.append(".PP")
                paragraph_open = True
            out.append(inline(line.strip()))
    if in_example:
        raise SystemExit("an example is not closed")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    source, version, date, output = sys.argv[1:]
    with open(source, encoding="utf-8") as f:
        lines = f.readlines()
    text = convert(lines, version, date)
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
