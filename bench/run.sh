#!/bin/sh
# Builds the benchmarks in Release and runs every measurement, then prints
# the table of figures (also written to <results>/table.md) and draws the
# propagation plot (<results>/propagation.png).
#
#   bench/run.sh [--quick]
#
# BUILD (default build-bench) and OUT (default $BUILD/bench-results) choose
# the directories. --quick takes fewer repetitions and shorter real-time runs
# (about 3 minutes instead of about 8). Needs nothing outside the build's own
# dependencies; strace and xvfb-run are used when installed.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build-bench}
out=${OUT:-$build/bench-results}
quick=0
[ "${1:-}" = "--quick" ] && quick=1

# Re-entry for one display platform: the three programs' first frames, their
# runs taking turns.
if [ "${1:-}" = "--frames" ]; then
    b=$build/bench
    "$b/korvant_proc_bench" frame --hook "$b/libkorvant_first_frame.so" --runs "$RUNS" \
        --out-dir "$out" --platform "${2:-unknown}" -- \
        label=floor "$b/korvant_floor_window" :: \
        label=floor-text "$b/korvant_floor_window" --text :: \
        label=korvant "$build/korvant"
    exit 0
fi

if [ $quick = 1 ]; then
    reps=3 runs=7 idle=60 scale_idle=15 rounds=3 prop_rounds=4
else
    reps=7 runs=21 idle=60 scale_idle=30 rounds=8 prop_rounds=12
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKORVANT_TESTS=OFF >/dev/null
cmake --build "$build" --target korvant korvant_storage_bench korvant_tick_bench korvant_wall_bench korvant_scale_bench \
    korvant_propagation korvant_proc_bench korvant_floor_window korvant_reload_view_bench korvant_first_frame korvant_bench_plot \
    korvant_bench_report

b=$build/bench
board=$build/korvant
hook=$b/libkorvant_first_frame.so
mkdir -p "$out"
rm -f "$out"/*.json "$out"/*.csv "$out"/*.txt
export TZ=Asia/Tokyo LC_ALL=C.UTF-8

echo "== storage and ticks (median of $reps repetitions)"
"$b/korvant_storage_bench" --benchmark_repetitions=$reps --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/storage.json" --benchmark_out_format=json
"$b/korvant_tick_bench" --benchmark_repetitions=$reps --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/tick.json" --benchmark_out_format=json
"$b/korvant_tick_bench" --strace | tee "$out/strace.txt"
"$b/korvant_wall_bench" --benchmark_repetitions=$reps --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/wall.json" --benchmark_out_format=json
QT_QPA_PLATFORM=offscreen "$b/korvant_reload_view_bench" --benchmark_repetitions=$reps \
    --benchmark_report_aggregates_only=true --benchmark_out="$out/reload-view.json" --benchmark_out_format=json

echo "== start to first frame and peak memory (median of $runs runs)"
RUNS=$runs BUILD=$build OUT=$out QT_QPA_PLATFORM=offscreen "$0" --frames offscreen
have_xvfb=0
command -v xvfb-run >/dev/null 2>&1 && have_xvfb=1
if [ $have_xvfb = 1 ]; then
    RUNS=$runs BUILD=$build OUT=$out xvfb-run -a -s "-screen 0 1280x1024x24" "$0" --frames xvfb
else
    echo "xvfb-run not installed: the Xvfb figures are skipped"
fi

echo "== real time: idle CPU for $idle s, many copies, propagation (in parallel)"
pids=""
if [ $have_xvfb = 1 ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" "$b/korvant_proc_bench" idle --seconds $idle --label korvant \
        --out "$out/idle-korvant-xvfb.json" -- "$board" &
    pids="$pids $!"
    # The wall display over the same (fall-back) data directory, full screen.
    xvfb-run -a -s "-screen 0 1920x1080x24" "$b/korvant_proc_bench" idle --seconds $idle --label wall \
        --out "$out/idle-wall-xvfb.json" -- "$board" --wall &
    pids="$pids $!"
    xvfb-run -a -s "-screen 0 1280x1024x24" "$b/korvant_proc_bench" idle --seconds $idle --label floor \
        --out "$out/idle-floor-xvfb.json" -- "$b/korvant_floor_window" --idle &
    pids="$pids $!"
fi
seed=1
for n in 2 5 10 20 50; do
    "$b/korvant_scale_bench" --copies $n --interval 5 --idle $scale_idle --rounds $rounds --seed $seed \
        --out "$out/scale-$n.csv" &
    pids="$pids $!"
    seed=$((seed + 1))
done
for n in 2 5 10 20; do
    "$b/korvant_propagation" --program "$board" --copies $n --rounds $prop_rounds --seed $seed \
        --out "$out/propagation-$n.csv" &
    pids="$pids $!"
    seed=$((seed + 1))
done
failed=0
for p in $pids; do
    wait "$p" || failed=1
done

"$b/korvant_bench_plot" --out "$out/propagation.png" --interval 5 \
    --series "behaviour classes in one process, polling" "$out"/scale-*.csv \
    --series "korvant processes, file watcher" "$out"/propagation-*.csv 2>/dev/null

echo
echo "== figures"
"$b/korvant_bench_report" "$out" --interval 5 | tee "$out/table.md"
echo
echo "plot: $out/propagation.png"
[ $failed = 0 ] || { echo "some real-time runs reported a miss (see above)"; exit 1; }
