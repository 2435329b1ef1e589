#!/usr/bin/env bash
# The real-kernel USB tier: boots a small QEMU guest with Debian's kernel, where a USB
# CDC-ACM gadget on dummy_hcd plays the controller (the pedal simulator on /dev/ttyGS0)
# and the guest's cdc_acm driver gives the program /dev/ttyACM0. The guest sees this
# machine's / read-only, so the tests built here run inside unchanged.
#
# Usage: tests/usb/run.sh [build dir]   (default: build/, built already)
# Set-up is idempotent: Debian packages, and Debian packages downloaded and unpacked
# (kernel, udev) into <build dir>/usb; nothing else comes from the network.
# Prints "usb: N passed, M failed[, K skipped]" and the wall time; exit 0 when all pass.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
work="$build/usb"
start=$(date +%s.%N)
log() { echo "[usb] $*"; }
elapsed() { awk "BEGIN{printf \"%.1f\", $(date +%s.%N)-$start}"; }
finish() { # passed failed skipped
    local s=""
    [ "${3:-0}" -gt 0 ] && s=", $3 skipped"
    log "wall time $(elapsed) s"
    echo "usb: $1 passed, $2 failed$s"
    [ "$2" = 0 ] && [ "$1" -gt 0 ]
    exit $?
}

# --- set-up (idempotent) ---
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
need=()
command -v qemu-system-x86_64 >/dev/null || need+=(qemu-system-x86)
{ [ -x /bin/busybox ] && /bin/busybox --list | grep -x cpio >/dev/null; } || need+=(busybox-static)
command -v setpriv >/dev/null || need+=(util-linux)
if [ ${#need[@]} -gt 0 ]; then
    log "installing ${need[*]}"
    export DEBIAN_FRONTEND=noninteractive
    { "${sudo_cmd[@]}" apt-get update -qq && "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null; } \
        || { log "apt-get install failed"; finish 0 1; }
fi
mkdir -p "$work"
cd "$work" || finish 0 1
# Debian's kernel and udev, unpacked here, not installed.
unpack() { # package folder
    [ -e "$2/.done" ] && return 0
    log "downloading $1"
    rm -rf "$2" dl && mkdir dl && (cd dl && apt-get download "$1" 2>&1 | grep -v -e unsandboxed -e '^Get:') \
        && dpkg-deb -x dl/*.deb "$2" && touch "$2/.done" && rm -rf dl
}
if [ ! -e kernel/.done ] || [ ! -e udev/.done ]; then
    apt-cache show linux-image-amd64 udev >/dev/null 2>&1 || "${sudo_cmd[@]}" apt-get update -qq
fi
if [ ! -e kernel/.done ]; then
    kpkg=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/{print $2; exit}')
    unpack "$kpkg" kernel || { log "kernel download failed"; finish 0 1; }
fi
unpack udev udev || { log "udev download failed"; finish 0 1; }
kver=$(ls kernel/lib/modules)
if [ ! -s vmlinux ]; then # uncompressed for a direct boot: decompressing in the guest is slow
    python3 - "kernel/boot/vmlinuz-$kver" vmlinux <<'PY' || { log "cannot unpack the kernel"; finish 0 1; }
import lzma, sys
d = open(sys.argv[1], 'rb').read()
off = d.find(b'\xfd7zXZ\x00')
open(sys.argv[2], 'wb').write(lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(d[off:]))
PY
fi
if [ ! -s initramfs.cpio.gz ] || [ "$here/initramfs-init.sh" -nt initramfs.cpio.gz ]; then
    km="kernel/lib/modules/$kver"
    [ -f "$km/modules.dep" ] || /bin/busybox depmod -b kernel "$kver"
    s=$(mktemp -d)
    mkdir -p "$s/bin" "$s/lib/modules/$kver"
    cp /bin/busybox "$s/bin/busybox"
    cp "$here/initramfs-init.sh" "$s/init" && chmod 755 "$s/init"
    mods=""
    for m in virtio_pci 9pnet_virtio 9p overlay configfs dummy_hcd libcomposite usb_f_acm cdc-acm; do
        line=$(grep -E "/$m\.ko(\.xz)?:" "$km/modules.dep") || { log "kernel lacks module $m"; finish 0 1; }
        mods="$mods ${line%%:*} ${line#*:}"
    done
    for p in $(echo $mods | tr ' ' '\n' | sort -u); do
        mkdir -p "$s/lib/modules/$kver/$(dirname "$p")"
        cp "$km/$p" "$s/lib/modules/$kver/$p"
        grep -E "^$p:" "$km/modules.dep" >> "$s/lib/modules/$kver/modules.dep"
    done
    (cd "$s" && find . | /bin/busybox cpio -o -H newc 2>/dev/null | gzip -1 > "$work/initramfs.cpio.gz")
    rm -rf "$s"
fi
log "set-up done after $(elapsed) s"
for f in tests/usb/tst_usb_device tests/usb/tst_usb_cli tests/usb/tst_usb_permission tests/usb/usb_gadget_runner quillmar-cli; do
    [ -x "$build/$f" ] || { log "missing $build/$f: build first"; finish 0 1; }
done

# --- the guest ---
# No hardware virtualisation for Debian's kernel here: software emulation (TCG).
rm -f console.log results.txt
timeout -k 5 "${QUILLMAR_USB_TIMEOUT:-480}" qemu-system-x86_64 -accel tcg,thread=single -cpu max -M pc -smp 1 -m 1024 \
    -nodefaults -no-user-config -nographic -serial stdio -no-reboot \
    -kernel vmlinux -initrd initramfs.cpio.gz \
    -append "console=ttyS0 panic=-1 quiet loglevel=3 usbtier.guest=$here/guest.sh usbtier.build=$build usbtier.work=$work" \
    -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
    -virtfs "local,path=$work,mount_tag=work,security_model=none,multidevs=remap" \
    </dev/null > console.log 2>&1
qemu_rc=$?
[ "$qemu_rc" = 124 ] && log "the guest was stopped after its time-out"
if [ "${QUILLMAR_USB_VERBOSE:-0}" = 1 ]; then tr -d '\r' < console.log; fi
if [ ! -s results.txt ]; then
    log "no results from the guest; its console:"
    tr -d '\r' < console.log | tail -40
    finish 0 1
fi
# One "Totals:" line per test run in the guest.
grep -h -E '^(PASS|FAIL!|SKIP|XPASS|QINFO) |^   (Loc|Actual|Expected)' results.txt | sed 's/^/  /'
read -r passed failed skipped < <(awk '/^Totals:/{p+=$2; f+=$4; s+=$6} END{print p+0, f+0, s+0}' results.txt)
runs=$(grep -c '^Totals:' results.txt)
expected_runs=$(grep -c '^RUN ' results.txt)
[ "$runs" = "$expected_runs" ] || { log "a test run in the guest ended early (see $work/console.log)"; failed=$((failed + 1)); }
finish "$passed" "$failed" "$skipped"
