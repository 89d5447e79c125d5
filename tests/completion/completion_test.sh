#!/usr/bin/env bash
# What the bash completion of ktprog-cli and ktprog-sim offers, driven as readline drives it: the
# completion loaded by bash-completion's own loader, the command line split into COMP_WORDS at
# blanks with = and : words of their own, the registered function called, and what it offers
# compared in the order it is shown. The serial devices come from a made-up /dev and /sys
# (KTPROG_COMPLETION_ROOT), the device types from the real ktprog-cli.
#   completion_test.sh COMPLETION_DIR BIN_DIR
completions=$(cd "$1" && pwd)
bin=$(cd "$2" && pwd)
export PATH="$bin:$PATH" LC_ALL=C
work=$(mktemp -d "${TMPDIR:-/tmp}/ktprog-completion-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The completion where a user's own completions live, so that the loader finds it by the
# program's name.
export BASH_COMPLETION_USER_DIR="$work/user"
mkdir -p "$BASH_COMPLETION_USER_DIR/completions"
cp "$completions"/ktprog-cli "$completions"/ktprog-sim "$BASH_COMPLETION_USER_DIR/completions/"

# A machine with an FTDI adapter (by its stable name and as ttyUSB0), more USB adapters numbered
# past 9, an ACM device, a by-id name whose device is gone, virtual consoles, and four ttyS of
# which one has a UART, one has a device of type 0 (no UART found), one none at all and one has
# a 16450.
root="$work/root"
mkdir -p "$root/dev/serial/by-id"
for name in ttyUSB0 ttyUSB2 ttyUSB10 ttyACM0 ttyS0 ttyS1 ttyS2 ttyS3 tty tty0 tty1 tty63 console \
    ttyprintk; do
    : >"$root/dev/$name"
done
ln -s ../../ttyUSB0 "$root/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"
ln -s ../../ttyUSB7 "$root/dev/serial/by-id/usb-unplugged-if00-port0"
for tty in ttyS0:4 ttyS1:0 ttyS3:2; do
    mkdir -p "$root/sys/class/tty/${tty%:*}/device"
    echo "${tty#*:}" >"$root/sys/class/tty/${tty%:*}/type"
done
mkdir -p "$root/sys/class/tty/ttyS2"

# A directory of files: maps of every case, logs, something else, and directories.
mkdir -p "$work/files/maps" "$work/files/old runs"
cd "$work/files" || exit 1
: >clock.jed
: >mixed.Jed
: >OTHER.JEDEC
: >notes.txt
: >run.jsonl
: >week.JSONL

[[ -r /usr/share/bash-completion/bash_completion ]] || {
    echo "completion: bash-completion is not installed (scripts/setup installs it)"
    exit 1
}
# shellcheck source=/dev/null
source /usr/share/bash-completion/bash_completion
export KTPROG_COMPLETION_ROOT="$root"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What is offered for the command line $1, the cursor at its end, one per line (in `offered`).
offer() {
    local line=$1 token="" c i
    COMP_WORDS=()
    for ((i = 0; i < ${#line}; i++)); do
        c=${line:i:1}
        case $c in
            ' ')
                [[ $token ]] && COMP_WORDS+=("$token")
                token=""
                ;;
            = | :)
                [[ $token ]] && COMP_WORDS+=("$token")
                COMP_WORDS+=("$c")
                token=""
                ;;
            *) token+=$c ;;
        esac
    done
    # The word at the cursor: what is begun, a breaking character just typed, or a new word.
    [[ $token || $line == *' ' ]] && COMP_WORDS+=("$token")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    local program=${COMP_WORDS[0]##*/} registered
    complete -p "$program" &>/dev/null || _completion_loader "$program"
    registered=$(complete -p "$program" 2>/dev/null)
    [[ $registered == "complete -F "* ]] || {
        offered="(no completion registered for $program)"
        return
    }
    registered=${registered#complete -F }
    "${registered%% *}" "$program" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    offered=$(printf '%s\n' "${COMPREPLY[@]}")
}

# The command line $1 offers exactly the words $2.., in this order (@ stands for the made-up
# root). An empty list: nothing is offered.
offers() {
    local line=${1//@/$root} expected
    shift
    expected=$(printf '%s\n' "${@//@/$root}")
    offer "$line"
    [[ $offered == "$expected" ]] ||
        fail "'$line' offered [${offered//$'\n'/ }], not [${expected//$'\n'/ }]"
}

# The command line $1 offers (at least) the words $2...
offers_among() {
    local line=$1 word
    shift
    offer "$line"
    for word; do
        grep -qxF -- "$word" <<<"$offered" || fail "'$line' did not offer $word among [${offered//$'\n'/ }]"
    done
}

# Both programs are found by name; ktprog-sim's brings the part it shares from beside it.
for program in ktprog-sim ktprog-cli; do
    _completion_loader "$program"
    [[ $(complete -p "$program") == "complete -F _${program//-/_} $program" ]] ||
        fail "the loader did not register the completion of $program: $(complete -p "$program" 2>&1)"
done

# The device types, in any case and without the pin suffix, as the CLI takes them, before and
# after the command, and as --type=.
types=(KT5510F KT5520FS KT5530A KT5540F8 KT5540F14 KT5520FZ)
offers 'ktprog-cli -t kt55' "${types[@]}"
offers 'ktprog-cli -t ' "${types[@]}"
offers 'ktprog-cli run clock.jed -t kt5540f' KT5540F8 KT5540F14
offers 'ktprog-cli --type=Kt5530' KT5530A
offers 'ktprog-cli -t kt99'

# Serial devices only: the stable names first, then ttyUSB, ttyACM, the ttyS with a UART, each
# in the order of its numbers; no virtual console, no gone device, no ttyS without hardware.
devices=(@/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0
    @/dev/ttyUSB0 @/dev/ttyUSB2 @/dev/ttyUSB10 @/dev/ttyACM0 @/dev/ttyS0 @/dev/ttyS3)
offers 'ktprog-cli ports --bind COM2 ' "${devices[@]}"
offers 'ktprog-cli ports --bind=COM2 ' "${devices[@]}"
offers 'ktprog-cli ports --bind com2 @/dev/ttyU' @/dev/ttyUSB0 @/dev/ttyUSB2 @/dev/ttyUSB10
offers 'ktprog-cli ports --bind COM2 @/dev/tty1'
offers 'ktprog-cli ports --bind COM2 @/dev/ttyS' @/dev/ttyS0 @/dev/ttyS3
offers 'ktprog-cli ports --bind c' COM1 COM2 COM3 COM4
offers 'ktprog-cli ports --unbind=co' COM1 COM2 COM3 COM4
offers 'ktprog-cli -p ' COM1 COM2 COM3 COM4 "${devices[@]}"
offers 'ktprog-cli -p COM1 -p com' COM1 COM2 COM3 COM4
offers 'ktprog-sim --port ' "${devices[@]}"
# A path elsewhere is any file: a link to ktprog-sim's pseudo-terminal.
offers 'ktprog-cli -p ./cl' ./clock.jed
# The real /dev, whatever this machine has: serial devices and nothing else.
KTPROG_COMPLETION_ROOT="" offer 'ktprog-cli ports --bind COM2 '
while IFS= read -r device; do
    [[ -z $device || $device == /dev/@(serial/by-id/*|ttyUSB+([0-9])|ttyACM+([0-9])|ttyS+([0-9])) ]] ||
        { fail "the real /dev offered $device for --bind"; break; }
done <<<"$offered"

# Map files first for the commands that take one (any case), then the directories; the other
# files only when no map matches. Logs first for report and run --log.
maps=(OTHER.JEDEC clock.jed mixed.Jed maps 'old runs')
for command in run program verify auto info checksum convert; do
    offers "ktprog-cli $command " "${maps[@]}"
done
offers 'ktprog-cli -t KT5510F -p COM2 run ' "${maps[@]}"
offers 'ktprog-cli convert clock.jed ' "${maps[@]}"
offers 'ktprog-cli info m' mixed.Jed maps
offers 'ktprog-cli verify n' notes.txt
offers 'ktprog-cli report ' run.jsonl week.JSONL maps 'old runs'
offers 'ktprog-cli report run.jsonl ' run.jsonl week.JSONL maps 'old runs'
offers 'ktprog-cli run clock.jed --log ' run.jsonl week.JSONL maps 'old runs'
offers 'ktprog-sim --chip ' blank "${maps[@]}"
offers 'ktprog-sim --preprogrammed 2:cl' clock.jed
offers 'ktprog-sim --preprogrammed 2:' "${maps[@]}"

# The commands, the global options before and after the command, each command's own.
offers 'ktprog-cli -p COM2 -q r' read report run
offers_among 'ktprog-cli ' devices ports checksum convert info ident read blank program verify \
    auto report run
offers 'ktprog-cli blank --js' --json
offers 'ktprog-cli run clock.jed --stop' --stop-after-failures
offers 'ktprog-cli ports --unb' --unbind
offers 'ktprog-cli read -o out.jed --out' --output
offers_among 'ktprog-cli convert clock.jed out.jed ' --force --json -p --port
offers 'ktprog-cli --rate=19' 19200
offers 'ktprog-cli run clock.jed --count ' # a number: nothing to offer
offers 'ktprog-cli frob '                  # no command of ours
offers 'ktprog-sim --dri' --driver-version
offers 'ktprog-sim --rate 5' 57600
offers 'ktprog-sim --tray '
offers_among 'ktprog-sim --log ' --chip --link --port

if ((failures)); then
    echo "$failures completion cases failed"
    exit 1
fi
echo "completion: every case offered what it should"
