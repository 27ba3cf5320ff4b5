#!/bin/sh
# /init of the real-kernel tier's guest: loads the adapter named on the
# kernel command line (modscope.adapter=piix4|ddc|test), runs each scenario
# of /scenarios on it, and sends every scenario's standard output, standard
# error, status and dump file to the host as a base64 tar archive on the
# second serial port, closed by a verdict line. The console carries only the
# kernel's noise.
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
# /dev holds only what the scenarios use: the module cage's node is made by
# hand for the adapter under test, whatever its number.
mount -t tmpfs dev /dev
mknod /dev/null c 1 3
mknod /dev/console c 5 1
mknod /dev/ttyS1 c 4 65
mount -t tmpfs tmp /tmp
exec 3>/dev/ttyS1

verdict() {
    echo "MODSCOPE-VM: $*" >&3
    sync
    reboot -f
}

adapter=$(sed -n 's/.*modscope\.adapter=\([a-z0-9]*\).*/\1/p' /proc/cmdline)
device=$(cat /etc/modscope-device)
params=/sys/module/modscope_test_i2c/parameters

# A driver the kernel has built in needs no loading.
driver() {
    grep -q "/$1\.ko\$" /lib/modules/*/modules.builtin 2>/dev/null || modprobe "$1"
}

driver i2c-dev || verdict "failed: i2c-dev"
case $adapter in
piix4)
    # piix4-poweroff, where the kernel has it, holds the PIIX4
    # power-management function, whose SMBus controller i2c-piix4 drives.
    [ ! -e /sys/bus/pci/drivers/piix4-poweroff ] ||
        echo 0000:00:0a.3 >/sys/bus/pci/drivers/piix4-poweroff/unbind
    driver i2c-piix4 || verdict "failed: i2c-piix4"
    name="SMBus PIIX4 adapter at 1100"
    ;;
ddc)
    driver radeonfb || verdict "failed: radeonfb"
    name="radeonfb dvi"
    ;;
test)
    insmod /modscope_test_i2c.ko || verdict "failed: modscope_test_i2c"
    driver at24 || verdict "failed: at24"
    name="modscope test adapter"
    ;;
*) verdict "failed: no adapter named" ;;
esac

bus=
for dir in /sys/bus/i2c/devices/i2c-*; do
    [ "$(cat "$dir/name")" = "$name" ] && bus=${dir##*/i2c-}
done
[ -n "$bus" ] || verdict "failed: no bus named $name"
node_numbers=$(cat "/sys/class/i2c-dev/i2c-$bus/dev")
make_node() {
    rm -f "$device"
    mkdir -p "$(dirname "$device")"
    mknod -m 600 "$device" c "${node_numbers%:*}" "${node_numbers#*:}"
}
make_node

# The live value: A2h's RX power, moving between 0x00FF and 0x0100 (-15.93
# and -15.92 dBm), whose halves torn apart give 0x0000 or 0x01FF.
live_offset=104 live_a=0x00ff live_b=0x0100
# hold_live VALUE: the live value held still at VALUE.
hold_live() {
    echo "$1" >$params/live_a
    echo "$1" >$params/live_b
    echo $live_offset >$params/live_offset
}

loaded=
# load IMAGE: the image's pages into the chips at 0x50 and 0x51.
load() {
    [ "$loaded" = "$1" ] && return 0
    how=i2c
    [ "$adapter" = piix4 ] && how=smbus
    if [ "$adapter" = test ]; then
        echo 0x50,0x51 >$params/present
        echo 0 >$params/busy
        echo 0 >$params/write_protect
        echo 0 >$params/no_combined
        echo -1 >$params/live_offset
        echo 0 >$params/byte_io
    fi
    vmtool load "$device" 0x50 "/images/$1.a0" $how || verdict "failed: loading $1"
    if [ -f "/images/$1.a2" ]; then
        vmtool load "$device" 0x51 "/images/$1.a2" $how || verdict "failed: loading $1"
    elif [ "$adapter" = test ]; then
        echo 0x50 >$params/present
    fi
    loaded=$1
}

mkdir -p /out
if [ "$adapter" = ddc ]; then
    # The EDID behind the DDC bus, as the emulator is given it, read by
    # busybox's i2cdump through the bus's own node.
    [ -e "/dev/i2c-$bus" ] || mknod "/dev/i2c-$bus" c "${node_numbers%:*}" "${node_numbers#*:}"
    i2cdump -y "$bus" 0x50 b >/out/ddc-0x50.txt || verdict "failed: i2cdump"
    i2cdump -y "$bus" 0x51 b >/out/ddc-0x51.txt || verdict "failed: i2cdump"
    [ "/dev/i2c-$bus" = "$device" ] || rm "/dev/i2c-$bus"
fi

# scenario ID FORM IMAGE SETUP INPUT PROGRAM ARGUMENTS...: one run, with its
# setup before and its clean-up after.
scenario() {
    id=$1 form=$2 image=$3 setup=$4 input=$5 program=$6
    shift 6
    arguments=$*
    [ "$image" = - ] || load "$image"
    runner= poller= how=combined live=
    for step in $(echo "$setup" | tr , ' '); do
        case $step in
        -) ;;
        live) live=1; hold_live $live_a ;;
        byteio) echo 1 >$params/byte_io ;;
        nocomb) echo 1 >$params/no_combined; how=split ;;
        poll-a2) poller="0x51 110" ;; # the SFP driver's soft LOS/TX fault byte
        poll-a0) poller="0x50 0" ;;
        busy2) echo 2 >$params/busy ;;
        busy3) echo 3 >$params/busy ;;
        wp) echo 1 >$params/write_protect ;;
        empty) echo 0 >$params/present; loaded= ;; # nothing at 0x50 or 0x51
        at24) echo 24c02 0x51 >"/sys/bus/i2c/devices/i2c-$bus/new_device" ;;
        nodev) rm -f "$device" ;;
        noperm) runner="/bin/vmtool runas 65534" ;;
        *) verdict "failed: unknown setup $step" ;;
        esac
    done
    mkdir -p "/out/$id"
    case $input in
    -) : >/tmp/input ;;
    yy) printf 'y\ny\n' >/tmp/input ;;
    yn) printf 'y\nn\n' >/tmp/input ;;
    esac
    # shellcheck disable=SC2086
    (cd "/out/$id" && $runner "/$form/$program" $arguments </tmp/input >stdout 2>stderr; echo $? >status)
    if [ -n "$poller" ]; then
        # Another user of the bus polls every 10 ms while the program runs
        # 200 times beside it; each run is held against the quiet one above.
        # shellcheck disable=SC2086
        vmtool poll "$device" $poller $how >/tmp/poller 2>&1 &
        pid=$!
        # shellcheck disable=SC2086
        vmtool repeat 200 /tmp/input "/out/$id" - -- $runner "/$form/$program" $arguments >/tmp/repeated
        kill -TERM $pid
        wait $pid
        { cat /tmp/repeated; cat /tmp/poller; } >"/out/$id/beside"
    fi
    if [ -n "$live" ]; then
        # The module moves the value between two neighbours before every
        # transfer: each of 200 runs must print what it printed with the
        # value held at one or the other. The control reads it as two
        # single bytes and must find it torn.
        hold_live $live_b
        (cd /tmp && $runner "/$form/$program" $arguments </tmp/input >"/out/$id/golden-b" 2>/dev/null)
        echo $live_a >$params/live_a
        echo $live_b >$params/live_b
        # shellcheck disable=SC2086
        vmtool repeat 200 /tmp/input "/out/$id" "/out/$id/golden-b" -- $runner "/$form/$program" $arguments |
            sed 's/differing=/torn=/' >/tmp/repeated
        { cat /tmp/repeated; vmtool tear "$device" 0x51 $live_offset $live_a $live_b 200 $how; } \
            >"/out/$id/live" 2>&1
        echo -1 >$params/live_offset
    fi
    # Writes and faults last only for their scenario.
    for step in $(echo "$setup" | tr , ' '); do
        case $step in
        busy2 | busy3 | wp | empty | live) loaded= ;;
        byteio) echo 0 >$params/byte_io ;;
        nocomb) echo 0 >$params/no_combined ;;
        at24) echo 0x51 >"/sys/bus/i2c/devices/i2c-$bus/delete_device" ;;
        nodev) make_node ;;
        esac
    done
    case $program in modscope-generic) case " $arguments " in *" -c "*) loaded= ;; esac ;; esac
}

# id adapter form image setup input program arguments...
while read -r id scenario_adapter form image setup input program arguments; do
    case $id in '' | '#'*) continue ;; esac
    [ "$scenario_adapter" = "$adapter" ] || continue
    # shellcheck disable=SC2086
    scenario "$id" "$form" "$image" "$setup" "$input" "$program" $arguments
    # The soft-float musl rows run on the static programs and the dynamic ones.
    # shellcheck disable=SC2086
    [ "$form" != musl ] || scenario "$id.dyn" musl-dyn "$image" "$setup" "$input" "$program" $arguments
done </scenarios

(cd /out && tar cf - .) | base64 >&3
verdict "done"
