# Helpers for the rule cases, sourced by their cmd scripts.

# Runs fyndo with the given arguments; prints its standard output with the
# running-time line masked, and its exit status when that is not 0.
run() {
  status=0
  "$FYNDO" "$@" > run.out || status=$?
  sed 's/^Running time: .*$/Running time: (masked)/' run.out
  if [ "$status" != 0 ]; then echo "[status $status]"; fi
}

# Prints the record line of every document stored in the index file $1, in
# file order, found through the file-offsets line (the next-to-last line).
stored() {
  offsets=$(tail -n 2 "$1" | head -n 1 | tr '\000' '\n' | tail -n 1)
  while [ -n "$offsets" ]; do
    offset=$(printf '%s' "$offsets" | cut -c1-16)
    offsets=$(printf '%s' "$offsets" | cut -c17-)
    tail -c +"$(expr "$offset" + 1)" "$1" | head -n 1
  done
}
