# Host files of 4 GiB and more, which DOS cannot hold (its sizes and
# positions are 32-bit), run headless: they are there but cannot be used,
# like read-only files, so the copy of the setup program ends on the error
# screen and an archive or a product executable of that size is not seen.
# Nothing is written, and no run shows success. The files are sparse.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh" "$@"
source "$(dirname "${BASH_SOURCE[0]}")/screens.sh"

SAMPLE=${E2E_BUILD_DIR:+$(realpath "$E2E_BUILD_DIR")/sample}
TNPACK=${E2E_BUILD_DIR:+$(realpath "$E2E_BUILD_DIR")/tools/tnpack}
for part in disk1/TN1.PRG single/TNA.PRG; do
  [[ -n $SAMPLE && -f $SAMPLE/$part ]] ||
    e2e_fail "the sample set is not built: no ${SAMPLE:-<build-dir>/sample}/$part (ninja sample_set)"
done
[[ -x $TNPACK ]] || e2e_fail "no tnpack at $TNPACK"

GIB=$((1 << 30))
access_denied_screen=$(error_screen 5)

# The setup program on the diskette, of each size at and past 4 GiB: the
# copy fails at its open with 5, and nothing lands in C:\TN.
large_setup_program() {
  local size disk hd
  for size in $((4 * GIB)) $((4 * GIB + 100)) $((5 * GIB)); do
    disk=$(e2e_mkdir)
    hd=$(e2e_mkdir)
    cp "$SAMPLE/disk1/TN1.PRG" "$disk/"
    truncate -s "$size" "$disk/ZERODUD.EXE"
    e2e_assert_eq "exit code at the error screen ($size bytes)" 124 \
      "$(e2e_run_headless "$E2E_DIR" "$disk" F2 TNSETUP_DRIVE_A="$disk" TNSETUP_DRIVE_C="$hd")"
    e2e_assert_eq "error screen ($size bytes)" "$access_denied_screen" "$(cat "$E2E_DIR/screen.txt")"
    e2e_assert_eq "files in C:\\TN ($size bytes)" "" "$(e2e_listing "$hd/TN")"
    e2e_assert_eq "files in C:\\TS ($size bytes)" "" "$(e2e_listing "$hd/TS")"
  done
}

# A single archive of 4 GiB and more: the sample's members, one whose data
# is a hole, and one past 4 GiB. It is not seen, so the folder holds no
# product and no archive.
large_archive() {
  local dir late
  dir=$(e2e_mkdir)
  late=$(e2e_mkdir)
  echo "written past 4 GiB" >"$late/LATE.TXT"
  "$TNPACK" create "$late/LATE.PRG" "$late/LATE.TXT" >/dev/null
  python3 - "$SAMPLE/single/TNA.PRG" "$late/LATE.PRG" "$dir/TNA.PRG" <<'PY'
import struct, sys
sample, late, out = (open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read(), sys.argv[3])
hole_header = b"HOLE.BIN".ljust(13, b"\0") + bytes(9) + struct.pack("<I", (1 << 32) - len(sample) - 26)
with open(out, "wb") as archive:
    archive.write(sample + hole_header)
    archive.seek(1 << 32)
    archive.write(late)
PY
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$E2E_DIR" "$dir" F2)"
  e2e_assert_eq "report" "$no_product_report" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "files in the folder" "TNA.PRG " "$(e2e_listing "$dir")"
}

# bytes_at FILE OFFSET COUNT : a checksum of COUNT bytes at OFFSET.
bytes_at() { dd if="$1" iflag=skip_bytes,count_bytes skip="$2" count="$3" status=none | md5sum; }

# A product executable of 8 GiB - 1 whose only signature lies past 4 GiB,
# searched with a buffer of 60,000 bytes: not seen, and not written.
large_product() {
  local dir start record
  dir=$(e2e_mkdir)
  e2e_make_product "$dir/TN.EXE" 'C:\OLD\' 'C:\FONTS\' $((5 * GIB))
  truncate -s $((8 * GIB - 1)) "$dir/TN.EXE"
  start=$(bytes_at "$dir/TN.EXE" 0 65536)
  record=$(bytes_at "$dir/TN.EXE" $((5 * GIB)) 200)
  e2e_assert_eq "exit code" 0 "$(e2e_run_headless "$E2E_DIR" "$dir" F2 TNSETUP_MEMORY=60000)"
  e2e_assert_eq "report" "$no_product_report" "$(cat "$E2E_DIR/screen.txt")"
  e2e_assert_eq "the file's start" "$start" "$(bytes_at "$dir/TN.EXE" 0 65536)"
  e2e_assert_eq "the record" "$record" "$(bytes_at "$dir/TN.EXE" $((5 * GIB)) 200)"
  e2e_assert_eq "the size" $((8 * GIB - 1)) "$(stat -c %s "$dir/TN.EXE")"
}

e2e_case "a setup program of 4 GiB and more: error 5" large_setup_program
e2e_case "an archive of 4 GiB and more is not seen" large_archive
e2e_case "a product executable of 8 GiB - 1 is not seen" large_product
