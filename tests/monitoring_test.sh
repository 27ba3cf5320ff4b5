#!/bin/sh
# The exporter's output as its consumers take it: promtool's linter is
# silent on it; Debian's node exporter serves it from the files that -o
# wrote, two cages in two files, with no textfile scrape error; and the
# README's alert rules pass promtool's own tests of them.
# Usage: monitoring_test.sh SOURCE_DIR BUILD_DIR DEVICE
set -eu
src=$1 build=$2 device=$3
. "$(dirname "$0")/checks.sh"
for tool in promtool prometheus-node-exporter curl; do
    command -v "$tool" >/dev/null ||
        { fail "$tool is missing (Debian: prometheus, prometheus-node-exporter, curl)"; finish; }
done

dir=$scratch/textfile
mkdir -p "$dir"
samples=$src/samples
"$build/modsim" --device "$device" --a0 "$samples/sr-10g-lc.bin" -- \
    "$build/modscope-metrics" -o "$dir/modscope-wan.prom" "$device=wan" &&
    "$build/modsim" --device /dev/i2c-7 --a0 "$samples/ext-cal-lx.bin" -- \
        "$build/modscope-metrics" -o "$dir/modscope-lan1.prom" /dev/i2c-7=lan1 &&
    pass "two cages, two files" || fail "modscope-metrics -o"
# Every case the exporter prints, linted: both samples, several cages, an
# empty one, a failed read, data not ready.
"$build/modsim" --device "$device" --a0 "$samples/sr-10g-lc.bin" --device /dev/i2c-7 \
    --a0 "$samples/copper-1g-rj45.bin" --device /dev/i2c-8 --empty --device /dev/i2c-9 \
    --a0 "$samples/ext-cal-lx.bin" --fault stop@51=20 -- \
    "$build/modscope-metrics" "$device=wan" /dev/i2c-7=lan1 /dev/i2c-8 /dev/i2c-9 >"$scratch/cages.prom" 2>/dev/null || true
for file in "$dir/modscope-wan.prom" "$dir/modscope-lan1.prom" "$scratch/cages.prom"; do
    status=0
    lint=$(promtool check metrics <"$file" 2>&1) || status=$?
    [ "$status" = 0 ] && [ -z "$lint" ] && pass "promtool check metrics: $(basename "$file")" ||
        fail "promtool check metrics $(basename "$file"): status $status: $lint"
done
grep -q 'modscope_read_ok{device="/dev/i2c-9"} 0' "$scratch/cages.prom" &&
    grep -q 'modscope_module_present{device="/dev/i2c-8"} 0' "$scratch/cages.prom" &&
    pass "the linted cases hold an empty cage and a failed read" || fail "the linted cases"

# The node exporter, on the first free port of a few on the loopback.
exporter=
port=19100
while [ $port -lt 19140 ] && [ -z "$exporter" ]; do
    prometheus-node-exporter --collector.disable-defaults --collector.textfile \
        --collector.textfile.directory="$dir" --web.listen-address="127.0.0.1:$port" \
        >"$scratch/exporter.log" 2>&1 &
    pid=$!
    tries=0
    while [ $tries -lt 50 ] && kill -0 $pid 2>/dev/null; do
        if curl -sf "http://127.0.0.1:$port/metrics" >"$scratch/scraped" 2>/dev/null; then
            exporter=$pid
            break
        fi
        sleep 0.1
        tries=$((tries + 1))
    done
    [ -n "$exporter" ] || { kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true; port=$((port + 1)); }
done
trap 'kill $exporter 2>/dev/null || true; rm -rf "$scratch"' EXIT
if [ -z "$exporter" ]; then
    fail "the node exporter did not serve: $(tail -3 "$scratch/exporter.log")"
else
    grep -qx 'node_textfile_scrape_error 0' "$scratch/scraped" && pass "node_textfile_scrape_error 0" ||
        fail "the textfile collector: $(grep '^node_textfile_scrape_error' "$scratch/scraped")"
    for file in modscope-wan.prom modscope-lan1.prom; do
        grep -q "^node_textfile_mtime_seconds{file=\"\(.*/\)\{0,1\}$file\"}" "$scratch/scraped" &&
            pass "the exporter read $file" || fail "no mtime of $file"
    done
    # Each sample as the exporter serves it: its labels sorted, its value
    # in Go's notation; compared as label sets and numbers.
    normal() {
        cat "$@" | grep -v '^#' | grep '^modscope_' | awk '{
            value = $NF; sample = substr($0, 1, length($0) - length(value) - 1)
            name = sample; labels = ""
            if (index(sample, "{")) { name = substr(sample, 1, index(sample, "{") - 1)
                labels = substr(sample, index(sample, "{") + 1); labels = substr(labels, 1, length(labels) - 1) }
            n = split(labels, parts, "\",")
            for (i = 1; i < n; i++) parts[i] = parts[i] "\""
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (parts[j] < parts[i]) { t = parts[i]; parts[i] = parts[j]; parts[j] = t }
            line = name; for (i = 1; i <= n; i++) line = line " " parts[i]
            printf "%s = %.17g\n", line, value + 0 }' | sort
    }
    normal "$dir/modscope-wan.prom" "$dir/modscope-lan1.prom" >"$scratch/written"
    normal "$scratch/scraped" >"$scratch/served"
    [ -s "$scratch/written" ] && cmp -s "$scratch/written" "$scratch/served" &&
        pass "the exporter serves every sample of both files ($(wc -l <"$scratch/written"))" ||
        fail "served samples differ: $(diff "$scratch/written" "$scratch/served" | head -5)"
    grep -q '^modscope_rx_power_watts{device="/dev/i2c-7",interface="lan1"} 1.55e-05$' "$scratch/scraped" &&
        pass "RX power of the externally calibrated module as served" || fail "RX power of lan1 as served"
fi

# The README's alert rules, as written there, against their tests.
sed -n '/^## Monitoring$/,/^## /p' "$src/README.md" | sed -n '/^```yaml$/,/^```$/p' | sed '1d;$d' \
    >"$scratch/rules.yml"
[ -s "$scratch/rules.yml" ] || fail "no alert rules in the README's Monitoring section"
status=0
checked=$(promtool check rules "$scratch/rules.yml" 2>&1) || status=$?
[ "$status" = 0 ] && pass "promtool check rules: $(echo "$checked" | tail -1)" || fail "promtool check rules: $checked"
cp "$src/tests/monitoring/rules_test.yml" "$scratch/rules_test.yml"
status=0
tested=$(promtool test rules "$scratch/rules_test.yml" 2>&1) || status=$?
[ "$status" = 0 ] && pass "promtool test rules: $(echo "$tested" | tr '\n' ' ')" || fail "promtool test rules: $tested"
finish
