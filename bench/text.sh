#!/bin/bash
# Throughput and memory of the text search, against ripgrep and grep.
#
#   bench/text.sh [PARENT_DIR]
#
# Makes (or reuses) two deterministic trees under PARENT_DIR (default /tmp):
# about 1 GB of text files of every size (bench/make_text_tree.py), and
# 200,000 small files (bench/make_small_tree.py), where the cost per file
# counts, and a third of rich-text files marked up as a word processor writes
# them (bench/make_rtf_tree.py), where the cost of markup counts. For each tree, warm cache, it checks that all tools list the same
# files and then times, in paired rounds (every command once per round, the
# rounds one after another, so that the load of the machine weighs on all
# alike):
#   dorvale-search -j1 and with its default number of jobs (when it has -j)
#   rg -F -l -j1, and rg with its default threads (--hidden --no-ignore,
#     restricted to .txt and .rtf)
#   grep -rlF (restricted to .txt and .rtf)
#   the window's worker over the same walk and text reader
#     (dorvale-worker-bench, when built)
# and prints, per round and as the median over the rounds, the ratios of
# dorvale-search -j1 to rg -j1 and to grep, of the default jobs to rg's
# default threads, and of the window's worker to rg -j1. It prints the read buffer's offset from a page boundary
# (from strace, when installed): a buffer off the page slows the kernel's
# copy several times. On the 1 GB tree it then times 10,000 keywords read
# with -f against the two benchmark keywords read the same way (goal: at most
# 2x), -j1 and default jobs, for two lists holding the two: codes that share
# a prefix ("kw00042zq") and made-up words of 5 to 12 letters, after checking
# that rg -F -f lists the same files. Last, it searches one 2 GB text file
# under /usr/bin/time -v and prints the peak resident memory.
#
# DORVALE_SEARCH=/path/to/dorvale-search uses that binary instead of building
# one (Release) in BENCH_BUILD_DIR (default /tmp/dorvale-build-bench).
# ROUNDS (default 5) and RUNS per round (default 2). Needs ripgrep,
# hyperfine, time and python3; strace for the buffer's offset (Debian's
# packages of the same names).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
parent=${1:-/tmp}
rounds=${ROUNDS:-5}
runs=${RUNS:-2}
bigdir="$parent/dorvale-bench-big"
keywords="Zanzibar42,quetzalcoatl"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in rg hyperfine grep /usr/bin/time /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

search=${DORVALE_SEARCH:-}
if [ -z "$search" ]; then
    echo "== building dorvale-search (Release)"
    build=${BENCH_BUILD_DIR:-/tmp/dorvale-build-bench}
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" --target dorvale-search dorvale-worker-bench -j"$(nproc)" >/dev/null
    search="$build/cli/dorvale-search"
fi
# The window's worker (the same walk and text reader, one file at a time).
worker_bench=${DORVALE_WORKER_BENCH:-$(dirname "$search")/../bench/worker/dorvale-worker-bench}

# -j1 and the default number of jobs, where the program has the option.
single="'$search' --types txt"
parallel=""
if "$search" --help 2>&1 | grep -q -- '--jobs'; then
    single="'$search' -j1 --types txt"
    parallel="'$search' --types txt"
fi

echo "== read buffer"
if command -v strace >/dev/null; then
    probe="$work/probe"
    mkdir -p "$probe"
    head -c 3000000 /dev/zero | tr '\0' 'a' >"$probe/probe.txt"
    strace -f -qq -e trace=read -e raw=read -o "$work/strace.txt" \
        "$search" --types txt "$probe" "$keywords" >/dev/null || true
    /usr/bin/python3 - "$work/strace.txt" <<'EOF'
import re, sys
# The largest reads are the text reader's: read(fd, buffer, size) in hex.
reads = [(int(size, 16), int(addr, 16)) for addr, size in
         re.findall(r"read\(0x[0-9a-f]+, 0x([0-9a-f]+), 0x([0-9a-f]+)\)", open(sys.argv[1]).read())]
if not reads:
    print("no reads seen")
    sys.exit(0)
size, addr = max(reads)
print("read size %d KiB, buffer at page offset %d%s"
      % (size // 1024, addr % 4096, "" if addr % 4096 == 0 else "  <-- NOT page-aligned"))
EOF
else
    echo "strace is not installed: buffer offset not checked"
fi

# bench_tree NAME TREE [shown]: same lists, then paired rounds. With "shown",
# dorvale may list more rich-text files than rg, where a keyword stands only
# in the text a file shows (cut by markup in its bytes), and no goal is told.
bench_tree() {
    local name=$1 tree=$2 shown=${3:-}
    local dorvale_cmd="$single '$tree' '$keywords'"
    local dorvale_jobs_cmd=""
    [ -n "$parallel" ] && dorvale_jobs_cmd="$parallel '$tree' '$keywords'"
    local filters="--hidden --no-ignore -g '*.txt' -g '*.rtf' -e Zanzibar42 -e quetzalcoatl '$tree'"
    local rg1_cmd="rg -F -l -j1 $filters"
    local rg_cmd="rg -F -l $filters"
    local grep_cmd="grep -rlF --include='*.txt' --include='*.rtf' -e Zanzibar42 -e quetzalcoatl '$tree'"

    echo
    echo "== $name: warming the cache"
    find "$tree" -type f -print0 | xargs -0 cat >/dev/null

    echo "== $name: same files listed by all"
    eval "$dorvale_cmd" | cut -f1 | sort >"$work/dorvale.txt" || true
    eval "$rg1_cmd" | sort >"$work/rg.txt" || true
    eval "$grep_cmd" | sort >"$work/grep.txt" || true
    local lists=("$work/grep.txt")
    if [ -n "$dorvale_jobs_cmd" ]; then
        eval "$dorvale_jobs_cmd" | cut -f1 | sort >"$work/dorvale-jobs.txt" || true
        lists+=("$work/dorvale-jobs.txt")
    fi
    if [ -x "$worker_bench" ]; then
        "$worker_bench" .txt,.rtf "$tree" "$keywords" 2>/dev/null | cut -f1 | sort >"$work/window.txt" || true
        lists+=("$work/window.txt")
    fi
    local reference="$work/rg.txt"
    if [ -n "$shown" ]; then
        # Every file rg lists is listed, and the rest are rich text.
        local extra
        extra=$(comm -13 "$work/rg.txt" "$work/dorvale.txt")
        if [ "$(comm -23 "$work/rg.txt" "$work/dorvale.txt" | wc -l)" -ne 0 ] \
            || { [ -n "$extra" ] && echo "$extra" | grep -qv '\.rtf$'; }; then
            echo "the lists differ (rg against dorvale):" >&2
            diff "$work/rg.txt" "$work/dorvale.txt" | head -20 >&2 || true
            exit 1
        fi
        echo "$(printf '%s' "$extra" | grep -c . || true) rich-text files listed by dorvale only"
        reference="$work/dorvale.txt"
        # grep reads the bytes as rg does.
        cmp -s "$work/rg.txt" "$work/grep.txt" || { echo "grep and rg differ" >&2; exit 1; }
        lists=("${lists[@]:1}")
    fi
    for list in "$work/dorvale.txt" "${lists[@]}"; do
        if ! cmp -s "$reference" "$list"; then
            echo "the lists differ ($(basename "$list") against $(basename "$reference")):" >&2
            diff "$reference" "$list" | head -20 >&2 || true
            exit 1
        fi
    done
    echo "$(wc -l <"$reference") files each"

    echo "== $name: timing, $rounds paired rounds of $runs runs each (warm cache)"
    local commands=(-n "dorvale -j1" "$dorvale_cmd" -n "rg -j1" "$rg1_cmd" -n "rg" "$rg_cmd"
                    -n "grep" "$grep_cmd")
    [ -n "$dorvale_jobs_cmd" ] && commands+=(-n "dorvale" "$dorvale_jobs_cmd")
    [ -x "$worker_bench" ] && commands+=(-n "window" "'$worker_bench' .txt,.rtf '$tree' '$keywords'")
    for round in $(seq 1 "$rounds"); do
        # The tools exit 1 when nothing matches; -i keeps hyperfine from failing then.
        hyperfine -N --warmup 1 --runs "$runs" -i --style none \
            --export-json "$work/round-$round.json" "${commands[@]}" >/dev/null 2>&1
    done
    /usr/bin/python3 - "$work" "$rounds" "$shown" <<'EOF'
import json, statistics, sys
work, rounds, shown = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rows = []
for r in range(1, rounds + 1):
    results = {x["command"]: x["mean"] for x in json.load(open("%s/round-%d.json" % (work, r)))["results"]}
    rows.append(results)
names = ["dorvale -j1", "dorvale", "window", "rg -j1", "rg", "grep"]
names = [n for n in names if n in rows[0]]
print("%-12s" % "round" + "".join("%12s" % n for n in names)
      + "   -j1/rg-j1  -j1/grep" + ("  jobs/rg" if "dorvale" in names else "")
      + ("  window/rg-j1" if "window" in names else ""))
def ratios(row):
    out = [row["dorvale -j1"] / row["rg -j1"], row["dorvale -j1"] / row["grep"]]
    if "dorvale" in row:
        out.append(row["dorvale"] / row["rg"])
    if "window" in row:
        out.append(row["window"] / row["rg -j1"])
    return out
for i, row in enumerate(rows, 1):
    print("%-12d" % i + "".join("%11.3fs" % row[n] for n in names)
          + "".join("%10.2fx" % x for x in ratios(row)))
medians = [statistics.median(col) for col in zip(*[ratios(row) for row in rows])]
print("%-12s" % "median" + "".join("%11.3fs" % statistics.median(r[n] for r in rows) for n in names)
      + "".join("%10.2fx" % x for x in medians))
if shown:
    sys.exit(0)
print("goal -j1: <= 0.85x rg -j1 (least: <= 1.0x and faster than grep): %s"
      % ("met" if medians[0] <= 0.85 else
         "least met" if medians[0] <= 1.0 and medians[1] < 1.0 else "NOT met"))
if "dorvale" in rows[0]:
    print("goal default jobs: <= 1.0x rg with its default threads: %s"
          % ("met" if medians[2] <= 1.0 else "NOT met"))
EOF
}

echo "== trees"
/usr/bin/python3 "$here/make_text_tree.py" "$parent/dorvale-bench-tree"
/usr/bin/python3 "$here/make_small_tree.py" "$parent/dorvale-bench-small"
bench_tree "1 GB tree" "$parent/dorvale-bench-tree"
bench_tree "200,000 small files" "$parent/dorvale-bench-small"
/usr/bin/python3 "$here/make_rtf_tree.py" "$parent/dorvale-bench-rtf"
bench_tree "rich text as a word processor writes it" "$parent/dorvale-bench-rtf" shown

# keyword_scaling TREE: 2 keywords against 10,000, both from -f.
keyword_scaling() {
    local tree=$1
    echo
    echo "== 1 GB tree: 10,000 keywords from -f against the two"
    printf 'Zanzibar42\nquetzalcoatl\n' >"$work/two.txt"
    /usr/bin/python3 - "$work" <<'EOF'
import random, sys
work = sys.argv[1]
two = ["Zanzibar42", "quetzalcoatl"]
with open(work + "/codes.txt", "w") as out:
    out.write("\n".join(two + ["kw%05dzq" % i for i in range(9998)]) + "\n")
rng = random.Random(13)
words = set()
while len(words) < 9998:
    word = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(5, 12)))
    words.add(word.capitalize() if rng.random() < 0.3 else word)
with open(work + "/words.txt", "w") as out:
    out.write("\n".join(two + sorted(words)) + "\n")
EOF
    local list
    for list in codes words; do
        eval "$parallel -f '$work/$list.txt' '$tree'" | cut -f1 | sort >"$work/ks-dorvale.txt" || true
        rg -F -l --hidden --no-ignore -g '*.txt' -g '*.rtf' -f "$work/$list.txt" "$tree" \
            | sort >"$work/ks-rg.txt" || true
        # Every file rg lists is listed; dorvale may list more rich-text files,
        # where it also searches the text they show (a line break in the
        # source is no break there: "meeting\nby" shows "meetingby").
        local missed extra
        missed=$(comm -23 "$work/ks-rg.txt" "$work/ks-dorvale.txt" | wc -l)
        extra=$(comm -13 "$work/ks-rg.txt" "$work/ks-dorvale.txt")
        if [ "$missed" -ne 0 ] || { [ -n "$extra" ] && echo "$extra" | grep -qv '\.rtf$'; }; then
            echo "the lists differ for $list (rg against dorvale):" >&2
            diff "$work/ks-rg.txt" "$work/ks-dorvale.txt" | head -20 >&2 || true
            exit 1
        fi
        echo "$list: $(wc -l <"$work/ks-rg.txt") files listed by both," \
             "$(printf '%s' "$extra" | grep -c . || true) more rich-text files by dorvale"
    done
    local commands=()
    for list in two codes words; do
        commands+=(-n "j1 $list" "$single -f '$work/$list.txt' '$tree'"
                   -n "jobs $list" "$parallel -f '$work/$list.txt' '$tree'")
    done
    echo "timing, $rounds paired rounds of $runs runs each (warm cache)"
    for round in $(seq 1 "$rounds"); do
        hyperfine -N --warmup 1 --runs "$runs" -i --style none \
            --export-json "$work/ks-$round.json" "${commands[@]}" >/dev/null 2>&1
    done
    /usr/bin/python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
rows = [{x["command"]: x["mean"] for x in json.load(open("%s/ks-%d.json" % (work, r)))["results"]}
        for r in range(1, rounds + 1)]
print("%-8s %10s %10s %10s %9s %9s" % ("", "two", "codes", "words", "codes/2", "words/2"))
for mode in ["j1", "jobs"]:
    med = {l: statistics.median(r["%s %s" % (mode, l)] for r in rows) for l in ["two", "codes", "words"]}
    ratio = {l: statistics.median(r["%s %s" % (mode, l)] / r["%s two" % mode] for r in rows)
             for l in ["codes", "words"]}
    print("%-8s %9.3fs %9.3fs %9.3fs %8.2fx %8.2fx  goal <= 2x: %s" % (
        mode, med["two"], med["codes"], med["words"], ratio["codes"], ratio["words"],
        ", ".join("%s %s" % (l, "met" if ratio[l] <= 2.0 else "NOT met") for l in ["codes", "words"])))
EOF
}
[ -n "$parallel" ] && keyword_scaling "$parent/dorvale-bench-tree"

echo
echo "== memory: one 2 GB text file"
mkdir -p "$bigdir"
big="$bigdir/big.txt"
if [ "$(stat -c %s "$big" 2>/dev/null || echo 0)" != 2147483658 ]; then
    # yes ends on SIGPIPE once head has enough.
    (set +o pipefail; yes "A line of plain text that repeats, with Grüße now and then." \
        | head -c 2147483648 >"$big")
    printf 'Zanzibar42' >>"$big"
fi
/usr/bin/time -v "$search" --types txt "$bigdir" "$keywords" >"$work/big.out" 2>"$work/time.txt"
grep -q "big.txt" "$work/big.out" || { echo "the 2 GB file was not found" >&2; exit 1; }
rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
wall=$(sed -n 's/.*Elapsed (wall clock) time.*: //p' "$work/time.txt")
echo "peak resident memory: $((rss / 1024)) MB (limit 64 MB), wall time $wall"
[ "$rss" -lt $((64 * 1024)) ] || { echo "memory over the limit" >&2; exit 1; }
