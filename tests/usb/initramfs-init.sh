#!/bin/busybox sh
# PID 1 of the USB test guest, in the initramfs: loads the modules, builds the root
#   overlay( lower = the host's / over 9p read-only, upper = tmpfs: writes stay in RAM )
# plus the host's work folder over 9p read-write at its own path, then runs the guest
# script there as PID 1.
/bin/busybox mkdir -p /proc /sys /dev /newroot /lower /rw /usr/bin /usr/sbin /sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
GUEST= WORK=
for a in $(cat /proc/cmdline); do
    case $a in usbtier.guest=*) GUEST=${a#*=};; usbtier.work=*) WORK=${a#*=};; esac
done
die() { echo "INIT FATAL: $*"; echo o > /proc/sysrq-trigger; sleep 10; }
for m in virtio_pci 9pnet_virtio 9p overlay configfs dummy_hcd libcomposite usb_f_acm cdc-acm; do
    modprobe "$m" || echo "INIT modprobe $m failed"
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=512000 hostroot /lower || die "9p root mount failed"
mount -t tmpfs -o mode=755 tmpfs /rw && mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /newroot || die "overlay mount failed"
R=/newroot
mount -t proc proc $R/proc
mount -t sysfs sys $R/sys
mount -t configfs configfs $R/sys/kernel/config
mount --move /dev $R/dev
mkdir -p $R/dev/pts $R/dev/shm
mount -t devpts devpts $R/dev/pts
mount -t tmpfs tmpfs $R/dev/shm
ln -s /proc/self/fd $R/dev/fd; ln -s fd/0 $R/dev/stdin; ln -s fd/1 $R/dev/stdout; ln -s fd/2 $R/dev/stderr
mount -t tmpfs -o mode=755 tmpfs $R/run
# No tmpfs on /tmp: the overlay keeps its writes in RAM already, and a checkout or
# build folder under the host's /tmp must stay visible.
mkdir -p $R$WORK
mount -t 9p -o trans=virtio,version=9p2000.L,rw,cache=mmap,msize=512000 work $R$WORK || die "9p work mount failed"
umount /proc /sys
exec switch_root $R /bin/bash "$GUEST"
