#!/usr/bin/env bash
# Download benchmark: zel-fetch against aria2c, axel and curl on one file (1 GiB
# by default) served by a local nginx, once without a rate limit and once
# throttled to 8 MiB/s per connection (sendfile off, so the limit applies from the
# first byte; curl, with its single connection, runs on the unlimited site only).
# Each tool runs without and with MD5 verification; rounds alternate the tools.
# Prints median wall time, CPU time (user + system of the tool), the server's CPU
# time during the run, peak memory and MiB/s, the ratios of zel-fetch to each
# peer, the targets, and checks every downloaded file's MD5. The machine's load is
# printed too: on a shared machine compare CPU times rather than wall times.
#
#   bench/download.sh [ROUNDS] [SIZE_MIB]      defaults: 3 rounds, 1024 MiB
#
# Needs root for apt-get (it installs nginx, aria2, axel, curl, time when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
size_mib=${2:-1024}

need=()
for pkg in nginx-light aria2 axel curl time; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "ok installed" || need+=("$pkg")
done
if [ ${#need[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
# Keep the distribution's nginx service out of the way; ours runs on its own ports.
command -v systemctl >/dev/null && systemctl stop nginx 2>/dev/null || true

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench -j"$(nproc)" --target zel-fetch >/dev/null
zel_fetch=$(pwd)/build/bench/tools/zel-fetch/zel-fetch

work=$(mktemp -d "${TMPDIR:-/tmp}/zel-bench-XXXXXX")
chmod 755 "$work"
nginx_pid=""
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx/logs" "$work/out" "$work/root"
echo "bench: making a ${size_mib} MiB random file"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/www/package.bin"
chmod 644 "$work/www/package.bin"
md5=$(md5sum "$work/www/package.bin" | cut -d' ' -f1)
cat "$work/www/package.bin" >/dev/null # warm the page cache for the server

cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
user $(id -un);
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
daemon off;
events { worker_connections 1024; }
http {
    access_log off;
    keepalive_requests 100000;
    server {
        listen 127.0.0.1:18480;
        root $work/www;
        sendfile on;
        tcp_nopush on;
    }
    server {
        listen 127.0.0.1:18481;
        root $work/www;
        sendfile off;
        limit_rate 8m;
    }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
    curl -sf -o /dev/null -r 0-0 http://127.0.0.1:18480/package.bin && curl -sf -o /dev/null -r 0-0 http://127.0.0.1:18481/package.bin && break
    sleep 0.1
done

# CPU time of the nginx workers so far, in clock ticks.
server_ticks() {
    local total=0 pid
    for pid in $(pgrep -P "$nginx_pid" 2>/dev/null); do
        # Fields 14 and 15 of /proc/PID/stat (after the parenthesised name): utime, stime.
        total=$((total + $(sed 's/^.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }')))
    done
    echo "$total"
}

# One measured run: prints "wall cpu peak_kib server_cpu" and leaves the file in $work/out/$name.
measure() {
    local name=$1
    shift
    rm -rf "$work/out"/* "$work/root"/*
    local stats=$work/stats before after
    before=$(server_ticks)
    /usr/bin/time -o "$stats" -f "%e %U %S %M" "$@" >/dev/null 2>"$work/stderr" || {
        echo "bench: $name failed: $(tail -n 3 "$work/stderr")" >&2
        return 1
    }
    after=$(server_ticks)
    read -r wall user sys peak <"$stats"
    awk -v w="$wall" -v u="$user" -v s="$sys" -v p="$peak" -v t="$((after - before))" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.3f %.3f %d %.2f\n", w, u + s, p, t / hz }'
}

run_tool() { # site tool variant -> "wall cpu peak"
    local url=$1 tool=$2 variant=$3 out=$work/out/package.bin
    case "$tool:$variant" in
    zel-fetch:plain) measure "$tool" env ZEL_ROOT="$work/root" "$zel_fetch" "$url" "$work/out/" ;;
    zel-fetch:md5) measure "$tool" env ZEL_ROOT="$work/root" "$zel_fetch" "$url" "$work/out/" --md5 "$md5" ;;
    aria2c:plain) measure "$tool" aria2c -q -x16 -s16 -k1M --file-allocation=falloc -d "$work/out" -o package.bin "$url" ;;
    aria2c:md5) measure "$tool" aria2c -q -x16 -s16 -k1M --file-allocation=falloc --checksum=md5="$md5" -d "$work/out" -o package.bin "$url" ;;
    axel:plain) measure "$tool" axel -q -n 16 -o "$out" "$url" ;;
    axel:md5) measure "$tool" sh -c 'axel -q -n 16 -o "$1" "$2" && md5sum "$1"' sh "$out" "$url" ;;
    curl:plain) measure "$tool" curl -sf -o "$out" "$url" ;;
    curl:md5) measure "$tool" sh -c 'curl -sf -o "$1" "$2" && md5sum "$1"' sh "$out" "$url" ;;
    esac
    local got
    got=$(md5sum "$out" | cut -d' ' -f1)
    if [ "$got" != "$md5" ]; then
        echo "bench: $tool ($variant) produced a file with MD5 $got, expected $md5" >&2
        exit 1
    fi
}

tools=(zel-fetch aria2c axel curl)
variants=(plain md5)
results=$work/results
: >"$results"
for site in unlimited throttled; do
    port=18480
    [ "$site" = throttled ] && port=18481
    url=http://127.0.0.1:$port/package.bin
    for round in $(seq "$rounds"); do
        # Alternate the order from round to round so no tool always runs first.
        order=("${tools[@]}")
        if [ $((round % 2)) -eq 0 ]; then order=(curl axel aria2c zel-fetch); fi
        for tool in "${order[@]}"; do
            # One connection at 8 MiB/s needs two minutes per GiB and tells nothing new.
            [ "$site" = throttled ] && [ "$tool" = curl ] && continue
            for variant in "${variants[@]}"; do
                line=$(run_tool "$url" "$tool" "$variant")
                echo "$site $tool $variant $line" >>"$results"
                echo "bench: $site round $round $tool ($variant): $line"
            done
        done
    done
done

echo
echo "== ${size_mib} MiB, ${rounds} rounds, medians; every file's MD5 checked ($md5)"
echo "== $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v size="$size_mib" '
function median(list, n,   a, i, j, t) {
    split(list, a, " ");
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{
    key = $1 " " $2 " " $3; n[key]++
    wall[key] = wall[key] " " $4; cpu[key] = cpu[key] " " $5; mem[key] = mem[key] " " $6; srv[key] = srv[key] " " $7
    walls[key] = walls[key] sprintf(" %.2f", $4)
    if (!(key in seen)) { seen[key] = 1; order[++count] = key }
}
END {
    printf "%-10s %-10s %-6s %9s %9s %9s %10s %9s   %s\n", "site", "tool", "md5", "wall s", "cpu s", "server s", "peak MiB", "MiB/s", "every wall s"
    for (i = 1; i <= count; i++) {
        k = order[i]; split(k, p, " ")
        W[k] = median(wall[k], n[k]); C[k] = median(cpu[k], n[k]); M[k] = median(mem[k], n[k]) / 1024; S[k] = median(srv[k], n[k])
        printf "%-10s %-10s %-6s %9.2f %9.2f %9.2f %10.1f %9.1f  %s\n", p[1], p[2], p[3], W[k], C[k], S[k], M[k], size / W[k], walls[k]
    }
    print ""
    print "ratios of zel-fetch to each peer (throughput = peer wall / zel wall; cpu and memory = zel / peer)"
    for (i = 1; i <= count; i++) {
        k = order[i]; split(k, p, " ")
        if (p[2] == "zel-fetch") continue
        z = p[1] " zel-fetch " p[3]
        printf "%-10s vs %-7s %-6s throughput x%.2f   wall %.2f   cpu %.2f   memory %.2f\n", p[1], p[2], p[3], W[k] / W[z], W[z] / W[k], C[z] / C[k], M[z] / M[k]
    }
    print ""
    z = "throttled zel-fetch plain"; a = "throttled aria2c plain"
    printf "target throttled throughput >= 1.8 x aria2c: x%.2f %s\n", W[a] / W[z], (W[a] / W[z] >= 1.8) ? "met" : "NOT met"
    z = "unlimited zel-fetch plain"; x = "unlimited axel plain"; a = "unlimited aria2c plain"
    printf "target unlimited wall <= axel: %.2f s vs %.2f s %s\n", W[z], W[x], (W[z] <= W[x]) ? "met" : "NOT met"
    printf "target unlimited wall <= aria2c: %.2f s vs %.2f s %s\n", W[z], W[a], (W[z] <= W[a]) ? "met" : "NOT met"
    printf "target unlimited cpu <= aria2c: %.2f s vs %.2f s %s\n", C[z], C[a], (C[z] <= C[a]) ? "met" : "NOT met"
    zm = "unlimited zel-fetch md5"
    printf "target unlimited with MD5 <= 1.15 x without: %.2f s vs %.2f s (x%.2f) %s\n", W[zm], W[z], W[zm] / W[z], (W[zm] <= 1.15 * W[z]) ? "met" : "NOT met"
    limit = 24 * 5 + 32
    worst = 0
    for (i = 1; i <= count; i++) { k = order[i]; split(k, p, " "); if (p[2] == "zel-fetch" && M[k] > worst) worst = M[k] }
    printf "target peak memory <= %d MiB: %.1f MiB %s\n", limit, worst, (worst <= limit) ? "met" : "NOT met"
}' "$results"
