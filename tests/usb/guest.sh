#!/bin/bash
# PID 1 of the USB test guest once its root is up (see initramfs-init.sh): starts udevd
# (Qt takes a tty's USB ids and description from udev's database) and the gadget
# runner, runs the tests as root and as an unprivileged user, writes their results to
# results.txt in the work folder, and powers off.
for a in $(cat /proc/cmdline); do
    case $a in usbtier.build=*) BUILD=${a#*=};; usbtier.work=*) WORK=${a#*=};; esac
done
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 TERM=dumb
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='*.debug=false' QUILLMAR_USB_RUNNER=/run/quillmar-usb.sock
RESULTS=$WORK/results.txt
up() { cut -d' ' -f1 /proc/uptime; }
poweroff_now() { sync; echo o > /proc/sysrq-trigger; sleep 30; }
trap poweroff_now EXIT
echo "GUEST up at $(up) s"

/bin/busybox ip link set lo up # the local HTTPS server

UDEVADM=$WORK/udev/bin/udevadm
mkdir -p /run/udev/rules.d
cp "$WORK/udev/lib/udev/rules.d/50-udev-default.rules" "$WORK/udev/lib/udev/rules.d/60-serial.rules" /run/udev/rules.d/
(exec -a systemd-udevd "$UDEVADM" --resolve-names=never >/dev/null 2>&1) &
for i in $(seq 1 250); do [ -S /run/udev/control ] && break; sleep 0.02; done

"$BUILD/tests/usb/usb_gadget_runner" "$QUILLMAR_USB_RUNNER" 2>/run/runner.log &
for i in $(seq 1 250); do [ -S "$QUILLMAR_USB_RUNNER" ] && break; sleep 0.02; done
echo "GUEST udevd and runner ready at $(up) s"

run() { # name timeout user test
    local name=$1 limit=$2 user=$3 test=$4 home=/tmp/home-$1
    mkdir -p "$home/config" "$home/runtime" && chmod 700 "$home/runtime" && chown -R "$user" "$home"
    echo "RUN $name" >> "$RESULTS"
    local t0; t0=$(up)
    timeout -k 5 "$limit" setpriv --reuid="$user" --regid="$user" --clear-groups \
        env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
        "$BUILD/tests/usb/$test" -o "$home/out.txt,txt" >/dev/null 2>"$home/err.txt"
    echo "GUEST $name exited $? after $(awk "BEGIN{print $(up)-$t0}") s"
    cat "$home/out.txt" >> "$RESULTS" 2>/dev/null
}
run root 200 0 tst_usb_device
run cli 240 0 tst_usb_cli
run user 60 65534 tst_usb_permission
echo "--- gadget runner" >> "$RESULTS"
cat /run/runner.log >> "$RESULTS"
"$UDEVADM" control --exit 2>/dev/null
echo "GUEST done at $(up) s"
