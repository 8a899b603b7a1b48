# A fault that met no request is named after the run, and a power cut that never struck is not a
# clean run: status 2 in place of the updater's 0. The update itself ran and is saved.
source "$(dirname "$0")/lib.sh"

# FAULTS (comma-separated)  ANSWERS  STATUS  LINE ON STDERR
# A silent update makes an erase a block and a write and a read-back a sector of the image
# (98,645 flash requests for the default one) and 16 file changes, a declined one none. The write
# fault names the image's last sector, which only a whole update reaches.
made=$(grouped "$UPDATE_REQUESTS")
last=$(image_sector_place $((IMAGE_SECTORS - 1)))
middle=$((UPDATE_REQUESTS / 2))
while IFS='|' read -r faults answers expected line; do
  dev="$WORK/dev"
  rm -rf "$dev"
  sim init "$dev"
  args=()
  IFS=, read -ra list <<<"$faults"
  for fault in "${list[@]}"; do args+=(--fault "$fault"); done
  [ "$answers" = silent ] && args+=(-- -s)
  printf '%s' "$answers" >"$WORK/answers"
  "$SIM" run --no-wait --device "$dev" "${args[@]}" <"$WORK/answers" >"$WORK/out" 2>"$WORK/err"
  status=$?
  expect_status "$expected" "run with $faults"
  expect_in "$WORK/err" "fwupdate-sim: $line" "run with $faults"
  if [ "$expected" -eq 2 ]; then
    case $faults in
      end:*) expect_in "$WORK/err" "no process end struck: status 2 in place of the updater's 0" "run with $faults" ;;
      *) expect_in "$WORK/err" "no power cut struck: status 2 in place of the updater's 0" "run with $faults" ;;
    esac
  fi
  case $faults in
    end:*) [ "$expected" -eq 3 ] && expect_not_in "$WORK/err" "did not strike" "run with $faults" ;;
  esac
done <<CASES
power:999999999|silent|2|the power cut at flash request 999999999 did not strike: the run made $made flash requests
power:$UPDATE_REQUESTS|silent|2|the power cut at flash request $UPDATE_REQUESTS did not strike: the run made $made flash requests
powerfile:16|silent|2|the power cut at file change 16 did not strike: the run made 16 file changes
power:5|n|2|the power cut at flash request 5 did not strike: the run made 0 flash requests
power:1000,power:2000|silent|3|the power cut at flash request 2000 did not strike: the power failed before it, after 1,000 flash requests
power:1000,write:$last|silent|3|the fault "write:$last" did not strike: the run made no such request before the power failed
erase:1:6:1,write:$last|n|0|the fault "write:$last" did not strike: the run made no such request
end:999999999|silent|2|the process end at flash request 999999999 did not strike: the run made $made flash requests
end:$middle|silent|3|the updater's process ended after $middle flash requests
power:1000,end:2000|silent|3|the process end at flash request 2000 did not strike: the run stopped before it, after 1,000 flash requests
CASES

# The update that a missed cut did not stop is saved whole.
sim init "$WORK/saved"
sim run --no-wait --device "$WORK/saved" --fault power:999999999 -- -s
expect_status 2 "run with a cut past its end"
show_device "$WORK/saved"
expect_in "$WORK/show" "Image: this payload's, verified" "show after the run with a cut past its end"
exit 0
