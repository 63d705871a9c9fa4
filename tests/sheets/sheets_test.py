#!/usr/bin/env python3
"""korvant-board's sheets and its roll call without the share, as separate
processes over a scratch data directory:

  - show and roll-call as CSV and HTML, parsed back and compared with the pages;
  - the PDF: its page count and its text, by pdftotext;
  - a roll call after the data directory vanished (as when the file server
    is off): counted from this machine's snapshots, said so, with their age;
    and with no snapshot, a failure rather than "0 in".

    sheets_test.py KORVANT_BOARD
"""

import csv
import html.parser
import io
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BOARD = None

NAMES_1 = ["山田 太郎", "鈴木 花子", "佐藤 一郎", "高橋 美咲"]
PRESENCE_1 = ["1", "2", "1", "1"]
WHERE_1 = ["", "横浜 ○○商事様", "会議室 \"A\"", ""]
NAMES_2 = ["Ann <Lee>", "Bob & Co"]
PRESENCE_2 = ["1", "1"]


def page_bytes(names, presence, where, message=""):
    def q(text):
        return '"' + text + '"'
    lines = []
    for i in range(10):
        name = names[i] if i < len(names) else ""
        pres = presence[i] if i < len(presence) else ""
        wh = where[i] if i < len(where) else ""
        # A quote inside a field is written as an apostrophe by the board.
        lines.append(",".join([q(name), q(pres), q(wh.replace('"', "'")), q(""), q(""), q("")]))
    lines += ['""'] * 10 + ['""'] * 10 + ["0"] * 10 + ['""'] * 100 + ['""'] * 20
    lines.append(q(message))
    return ("\r\n".join(lines) + "\r\n").encode("cp932")


def pdf_pages(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, check=True).stdout
    return int(next(l.split()[1] for l in info.splitlines() if l.startswith("Pages:")))


def write_board(data, many=False):
    os.makedirs(data, exist_ok=True)
    with open(os.path.join(data, "GROUP01.DAT"), "wb") as f:
        f.write(page_bytes(NAMES_1, PRESENCE_1, WHERE_1, "本日 16時から全体会議"))
    with open(os.path.join(data, "GROUP02.DAT"), "wb") as f:
        if many:
            names = ["Member %02d" % i for i in range(1, 11)]
            f.write(page_bytes(names, ["1"] * 10, ["Floor %d" % i for i in range(1, 11)]))
        else:
            f.write(page_bytes(NAMES_2, PRESENCE_2, []))
    groups = '"GROUP01.DAT","営業部 第一課"\r\n"GROUP02.DAT","Design"\r\n'
    with open(os.path.join(data, "GROUPS.DAT"), "wb") as f:
        f.write(groups.encode("cp932"))


class TableParser(html.parser.HTMLParser):
    """The headings and the table cells of a sheet."""

    def __init__(self):
        super().__init__()
        self.headings, self.tables, self.notes = [], [], []
        self._text = None
        self._where = None

    def handle_starttag(self, tag, attrs):
        if tag in ("h2", "td", "th", "p"):
            self._text = ""
            self._where = (tag, dict(attrs))
        if tag == "table":
            self.tables.append([])
        if tag == "tr":
            self.tables[-1].append([])

    def handle_endtag(self, tag):
        if self._where is None or tag != self._where[0]:
            return
        if tag == "h2":
            self.headings.append(self._text)
        elif tag in ("td", "th"):
            self.tables[-1][-1].append(self._text)
        elif self._where[1].get("class") == "note":
            self.notes.append(self._text)
        self._where = None

    def handle_data(self, data):
        if self._text is not None:
            self._text += data


class Sheets(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="korvant-sheets.")
        self.data = os.path.join(self.work, "data")
        self.env = dict(os.environ)
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        self.env["XDG_CACHE_HOME"] = os.path.join(self.work, "cache")
        self.env["TZ"] = "Asia/Tokyo"
        # Built with the leak checker, korvant-board must exit clean; what the
        # system's font and bus libraries keep until exit is theirs.
        supp = os.path.join(self.work, "lsan.supp")
        with open(supp, "w") as f:
            f.write("leak:libfontconfig.so\nleak:libdbus-1.so\n")
        self.env["LSAN_OPTIONS"] = ":".join(filter(None, [os.environ.get("LSAN_OPTIONS"), "suppressions=" + supp,
                                                          "print_suppressions=0"]))
        write_board(self.data)

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def board(self, *args, data=None):
        return subprocess.run([BOARD, "--data-dir", data or self.data] + list(args), env=self.env,
                              capture_output=True, timeout=60)

    def ok(self, *args):
        r = self.board(*args)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r

    def test_csv_parses_back_to_the_pages(self):
        cases = [
            (("roll-call", "--format", "csv"), [("1", n) for n, p in zip(NAMES_1, PRESENCE_1) if p != "2"]
             + [("2", n) for n in NAMES_2]),
            (("roll-call", "--csv"), None),  # the older spelling: the same sheet
            (("show", "1", "--format", "csv"), [("1", n) for n in NAMES_1]),
            (("show", "--all", "--format", "csv"), [("1", n) for n in NAMES_1] + [("2", n) for n in NAMES_2]),
        ]
        first = None
        for args, expected in cases:
            with self.subTest(args=args):
                out = self.ok(*args).stdout.decode("utf-8")
                rows = list(csv.DictReader(io.StringIO(out, newline="")))
                if expected is None:
                    self.assertEqual(out, first)
                    continue
                first = first or out
                self.assertEqual([(r["group"], r["name"]) for r in rows], expected)
                self.assertTrue(all(r["snapshot"] == "" for r in rows))
        rows = list(csv.DictReader(io.StringIO(self.ok("show", "1", "--format", "csv").stdout.decode(),
                                               newline="")))
        self.assertEqual(rows[1]["presence"], "2")
        self.assertEqual(rows[1]["whereabouts"], "横浜 ○○商事様")
        self.assertEqual(rows[2]["whereabouts"], "会議室 'A'")
        self.assertEqual(rows[0]["title"], "営業部 第一課")

    def test_html_parses_back_with_a_tick_column(self):
        p = TableParser()
        p.feed(self.ok("roll-call", "--format", "html").stdout.decode("utf-8"))
        self.assertEqual(p.headings, ["Group 1 — 営業部 第一課", "Group 2 — Design"])
        self.assertEqual(p.tables[0][0][:2], ["Tick", "Name"])
        self.assertEqual([r[1] for r in p.tables[0][1:]], ["山田 太郎", "佐藤 一郎", "高橋 美咲"])
        self.assertTrue(all(r[0] == "" for r in p.tables[0][1:]), "the tick column is blank for a pen")
        # Texts with markup characters come back as they were.
        self.assertEqual([r[1] for r in p.tables[1][1:]], NAMES_2)

        p = TableParser()
        p.feed(self.ok("show", "1", "--format", "html").stdout.decode("utf-8"))
        rows = p.tables[0][1:]
        self.assertEqual([(r[1], r[2]) for r in rows], list(zip(NAMES_1, ["in", "out", "in", "in"])))

    def test_pdf_has_the_text_on_counted_pages(self):
        if shutil.which("pdftotext") is None or shutil.which("pdfinfo") is None:
            self.skipTest("poppler-utils are not installed")
        out = os.path.join(self.work, "roll.pdf")
        r = self.board("roll-call", "--format", "pdf", "--output", out)
        if r.returncode == 64 and b"without PDF" in r.stderr:
            self.skipTest("korvant-board was built without Qt")
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        self.assertEqual(pdf_pages(out), 1)
        text = subprocess.run(["pdftotext", "-layout", out, "-"], capture_output=True, text=True,
                              check=True).stdout
        for word in ["Roll call", "5 in", "営業部 第一課", "山田 太郎", "Ann <Lee>", "Tick"]:
            self.assertIn(word, text)
        self.assertNotIn("鈴木 花子", text)  # out: not on a roll call

        # Twenty full pages do not fit on one sheet of paper.
        many = os.path.join(self.work, "many")
        write_board(many, many=True)
        r = self.board("show", "--all", "--format", "pdf", data=many)
        pdf = r.stdout
        self.assertTrue(pdf.startswith(b"%PDF"))
        self.assertEqual(r.stderr, b"", "nothing but the PDF is said")
        with open(out, "wb") as f:
            f.write(pdf)
        pages = pdf_pages(out)
        self.assertGreaterEqual(pages, 2)
        # Nothing is lost at a page break: the last group is on the last page.
        last = subprocess.run(["pdftotext", "-f", str(pages), "-l", str(pages), out, "-"], capture_output=True,
                              text=True, check=True).stdout
        self.assertIn("Group 20", last)
        text = subprocess.run(["pdftotext", out, "-"], capture_output=True, text=True, check=True).stdout
        for word in ["Member 10", "Floor 10", "Group 19"]:
            self.assertIn(word, text)

    def test_roll_call_after_the_share_vanished_comes_from_snapshots(self):
        live = self.ok("roll-call")
        self.assertIn(b"5 in", live.stdout)
        shutil.rmtree(self.data)  # the file server is off

        r = self.board("roll-call")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = r.stdout.decode()
        self.assertIn("5 in", out)
        self.assertIn("cannot be read", out)
        self.assertIn("from a snapshot read", out)
        self.assertIn("under a minute old", out)
        self.assertIn("snapshot", r.stderr.decode())

        rows = list(csv.DictReader(io.StringIO(self.ok("roll-call", "--format", "csv").stdout.decode(),
                                               newline="")))
        self.assertEqual(len(rows), 5)
        self.assertTrue(all(r["snapshot"] for r in rows), "every row says when its snapshot was read")

        p = TableParser()
        p.feed(self.ok("roll-call", "--format", "html").stdout.decode())
        self.assertTrue(any("cannot be read" in n for n in p.notes), p.notes)
        self.assertTrue(any("From this machine's snapshot" in n for n in p.notes), p.notes)

    def test_a_change_on_the_share_reaches_the_snapshot(self):
        self.ok("roll-call")
        self.assertEqual(self.board("set", "1", "1", "--out").returncode, 0)
        self.ok("roll-call")
        r = self.ok("roll-call", "--offline")
        self.assertIn("4 in", r.stdout.decode())
        self.assertNotIn("山田", r.stdout.decode())

    def test_no_snapshot_and_no_share_is_a_failure_not_nobody(self):
        shutil.rmtree(self.data)
        r = self.board("roll-call")
        self.assertNotEqual(r.returncode, 0)
        self.assertNotIn(b"0 in", r.stdout)
        self.assertIn("no snapshot", r.stderr.decode())
        self.assertNotEqual(self.board("roll-call", "--offline").returncode, 0)

    def test_a_configured_share_that_is_gone_is_not_replaced_by_the_program_directory(self):
        self.ok("roll-call")
        config = os.path.join(self.work, "config", "korvant")
        os.makedirs(config)
        with open(os.path.join(config, "KORVANT.INI"), "wb") as f:
            f.write(("[Option]\r\nDataDir=%s\r\n" % self.data).encode())
        shutil.rmtree(self.data)
        r = subprocess.run([BOARD, "roll-call"], env=self.env, capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn("5 in", r.stdout.decode())


if __name__ == "__main__":
    BOARD = os.path.realpath(sys.argv.pop(1))
    unittest.main(verbosity=2)
