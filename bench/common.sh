# Helpers the benchmark scripts share; sourced, not run.

seconds() { date +%s.%N; }

# The median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# upload_address_of OUT PID TRIES: waits, a tenth of a second a try, until the vlm-server PID
# has written its listening line to OUT or has ended; prints the upload address the line names
# (HOST:PORT), nothing when there is none.
upload_address_of() {
  for _ in $(seq "$3"); do
    grep -qs '^vlm-server listening' "$1" && break
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  sed -n 's/.*upload=\([^ ]*\).*/\1/p' "$1"
}
