#!/usr/bin/env python3
"""Writers on several mounts of one share, each owning one row of page 1.

Every writer sets its own row's whereabouts to a counter of fixed width (so
the page keeps its size and only the stamp's time tells a change), with
`korvant-board set --retry`. Before each set it reads its row back: it must
still hold the writer's last successful value, since nobody else writes that
row; anything else means another copy saved over that update. At the end
every row is read once more, through every mount.

    writers.py BOARD SECONDS DATADIR [DATADIR...] [--per-dir N] [--retry S] [--truth DIR]

With --truth, the row is read back from DIR instead: the same directory as
the server itself holds it (the rig's brick), so a client's cached view is
not mistaken for a lost update.

Prints one summary line and exits 1 when an update was lost or a read saw a
cut page.
"""

import argparse
import json
import subprocess
import sys
import threading
import time


def dump(board, data_dir):
    out = subprocess.run([board, "--data-dir", data_dir, "dump", "1", "--retry", "10"],
                         capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        return None
    return json.loads(out.stdout)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("board")
    ap.add_argument("seconds", type=float)
    ap.add_argument("dirs", nargs="+")
    ap.add_argument("--per-dir", type=int, default=5)
    ap.add_argument("--retry", type=float, default=5)
    ap.add_argument("--truth")
    args = ap.parse_args()
    dirs = [d if d.endswith("/") else d + "/" for d in args.dirs]
    board = args.board

    # A fresh page with every row owned by nobody yet.
    first = subprocess.run([board, "--data-dir", dirs[0], "set", "1", "--page-message", "writers", "--create"],
                           capture_output=True, text=True)
    if first.returncode != 0:
        print("writers: cannot create the page:", first.stderr.strip(), file=sys.stderr)
        return 2

    def read_back(data_dir):
        if not args.truth:
            return dump(board, data_dir)
        # The server's own file may be read between its truncation and its
        # write: a cut page there is only the moment of a save.
        for _ in range(50):
            page = dump(board, args.truth)
            if page is not None and page["records"] == 161 and not page["cutShort"]:
                return page
            time.sleep(0.01)
        return page

    lock = threading.Lock()
    totals = {"sets": 0, "lost": 0, "cut": 0, "refused": 0, "failed": 0, "reads": 0}
    lost_detail = []
    last = {}
    deadline = time.monotonic() + args.seconds

    def writer(row, data_dir):
        done = None  # the value of this row's last successful set
        k = 0
        counts = dict.fromkeys(totals, 0)
        while time.monotonic() < deadline:
            page = read_back(data_dir)
            counts["reads"] += 1
            if page is None:
                counts["failed"] += 1
            else:
                if page["records"] != 161 or page["cutShort"]:
                    counts["cut"] += 1
                seen = page["rows"][row - 1]["whereabouts"]
                if done is not None and seen != done:
                    counts["lost"] += 1
                    with lock:
                        lost_detail.append(f"row {row} on {data_dir}: set {done}, read {seen}")
            k += 1
            value = f"w{row:02d}-{k:06d}"
            result = subprocess.run([board, "--data-dir", data_dir, "set", "1", str(row), "--where", value,
                                     "--retry", str(args.retry)], capture_output=True, text=True, timeout=300)
            if result.returncode == 0:
                counts["sets"] += 1
                done = value
            elif result.returncode == 75:
                counts["refused"] += 1
            else:
                counts["failed"] += 1
                with lock:
                    lost_detail.append(f"row {row}: set failed: {result.stderr.strip()}")
        with lock:
            for key, n in counts.items():
                totals[key] += n
            last[row] = done

    threads = []
    row = 0
    for data_dir in dirs:
        for _ in range(args.per_dir):
            row += 1
            if row > 10:
                print("writers: at most 10 writers (one per row)", file=sys.stderr)
                return 64
            threads.append(threading.Thread(target=writer, args=(row, data_dir)))
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    # The caches of a caching client may need a moment; every mount must
    # end up showing every writer's last value.
    time.sleep(2)
    final_lost = 0
    for data_dir in dirs:
        page = dump(board, data_dir)
        if page is None:
            final_lost += 1
            lost_detail.append(f"final read on {data_dir} failed")
            continue
        for r, value in last.items():
            if value is not None and page["rows"][r - 1]["whereabouts"] != value:
                final_lost += 1
                lost_detail.append(f"final: row {r} on {data_dir}: set {value}, "
                                   f"read {page['rows'][r - 1]['whereabouts']}")
    totals["final_lost"] = final_lost
    print("writers: " + " ".join(f"{k}={v}" for k, v in totals.items()) + f" seconds={args.seconds:g}")
    for line in lost_detail[:20]:
        print("  " + line)
    bad = totals["lost"] or totals["cut"] or final_lost or totals["failed"]
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
