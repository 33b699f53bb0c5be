#!/usr/bin/env bash
# The Debian package on this machine: builds it with scripts/package, runs
# lintian (no errors), installs it, checks its files, modes and owners, watches
# a folder end to end from the installed paths as root and as a member of the
# package's group (one outside the group may not start the monitor), then
# purges it and checks that no file is left that was not there before.
#   package_test.sh <source folder> <scratch folder> <server stand-in jar> <java>
# Exits 77 (skipped) without root, or when the package is installed already.
set -euo pipefail
source_dir=$1
scratch=$2
jar=$3
java=$4
[[ $(id -u) -eq 0 ]] || { echo "needs root"; exit 77; }
# Every checkout on the machine runs this test against its one dpkg database:
# one run at a time.
mkdir -p /run/lock
exec 9>/run/lock/pelloran-package-test.lock
flock 9

# dpkg <arguments...>, waiting while another program holds dpkg's lock.
dpkg_waiting() {
    local attempt
    for attempt in $(seq 1 120); do
        if dpkg "$@" 2>"$scratch/dpkg.err"; then return 0; fi
        grep -q 'lock' "$scratch/dpkg.err" || { cat "$scratch/dpkg.err" >&2; return 1; }
        sleep 1
    done
    cat "$scratch/dpkg.err" >&2
    return 1
}

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch/out"
package=$("$source_dir/scripts/package" -B "$scratch/build" "$scratch/out")
name=$(dpkg-deb -f "$package" Package)
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q installed; then
    echo "$name is installed on this machine already: not touched"
    exit 77
fi
# dpkg would replace, and the purge remove, files that no package owns, such
# as a hand install or another test's copy of the file manager's extension.
taken=$(dpkg-deb --fsys-tarfile "$package" | tar -t | sed 's|^\.||' |
    while read -r path; do [[ -f "$path" ]] && echo "$path"; done || true)
if [[ -n "$taken" ]]; then
    echo "files of $name are on this machine already, not touched: $taken"
    exit 77
fi

echo "== lintian"
lintian --fail-on error "$package" || fail "lintian reports errors"

# Everything a package could leave behind, but for the backup, lock and
# scratch files that the user database's tools make whenever anyone adds a
# user or a group, ours included.
system_files() {
    find /usr /etc /var/lib /opt -xdev 2>/dev/null |
        grep -v -E '^/etc/(passwd|group|shadow|gshadow|subuid|subgid)([-+]|\.lock)$' | sort
}
system_files >"$scratch/before"

# Work that a user must reach lives in a folder of its own under /var/tmp,
# where a scratch folder inside a root-only checkout would not be reachable.
work=$(mktemp -d /var/tmp/pelloran-package-test.XXXXXX)
chmod 0755 "$work"
user=pelloran-pkgtest-$$
watcher=
installed=
cleanup() {
    if [[ -n "$watcher" ]]; then kill -KILL "$watcher" 2>/dev/null || true; fi
    monitors_of_test KILL
    if id "$user" >/dev/null 2>&1; then userdel "$user" >/dev/null 2>&1 || true; fi
    if [[ -n "$installed" ]]; then dpkg_waiting --purge "$name" >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The monitors this test started: the installed program's processes.
monitor=
monitors_of_test() {
    [[ -n "$monitor" ]] || return 0
    local process
    for process in /proc/[0-9]*; do
        if [[ "$(readlink "$process/exe" 2>/dev/null)" == "$monitor" ]]; then
            kill -"$1" "${process#/proc/}" 2>/dev/null || true
            echo "${process#/proc/}"
        fi
    done
}

echo "== install"
installed=yes
dpkg_waiting -i "$package"
libraries=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/pelloran
monitor=/usr/libexec/pelloran/PelloranFSMonitor
action=/usr/share/polkit-1/actions/com.vantry.pelloran.elevo.policy

echo "== files, modes, owners"
# mode owner group path
expected_modes="4750 root $name $monitor
755 root root /usr/libexec/pelloran/FsmReaper
755 root root /usr/libexec/pelloran/elevo
755 root root /usr/libexec/pelloran
755 root root $libraries
644 root root $libraries/libDirSentry.so
755 root root $libraries/PelloranPacRunner
644 root root $action"
while read -r mode owner group path; do
    got=$(stat -c '%a %U %G' "$path" 2>/dev/null || echo missing)
    [[ "$got" == "$mode $owner $group" ]] || fail "$path: $got, not $mode $owner $group"
done <<<"$expected_modes"
grep -q '<annotate key="org.freedesktop.policykit.exec.path">/usr/libexec/pelloran/elevo<' "$action" ||
    fail "the polkit action does not name the installed elevo"
packaged=$(dpkg -L "$name" | grep -v -x '/\.' | sort)
expected=$( (awk 1 "$scratch/build/install_manifest.txt"
    echo "/usr/share/doc/$name/copyright"
    echo "/usr/share/doc/$name/changelog.gz") | sort)
files=$(while read -r path; do [[ -d "$path" ]] || echo "$path"; done <<<"$packaged")
[[ "$files" == "$expected" ]] || fail "the package's files are not the installed deliverables:
$(diff <(echo "$expected") <(echo "$files") || true)"
while read -r path; do
    got=$(stat -c '%U %a' "$path")
    [[ "${got%% *}" == root ]] || fail "$path is owned by ${got%% *}"
    (( (8#${got#* } & 8#022) == 0 )) || fail "$path may be written by others than root: ${got#* }"
    if [[ -f "$path" ]] && head -c 4 "$path" | grep -q ELF && ldd "$path" | grep -q 'not found'; then
        fail "$path misses libraries: $(ldd "$path" | grep 'not found')"
    fi
done <<<"$packaged"

# watch <log> <folder> <command prefix...>: the demo server on the installed
# natives reports a file made in the folder, and stops its monitor when asked.
watch() {
    local log=$1 folder=$2
    shift 2
    "$@" "$java" -XX:-UsePerfData -Dpelloran.library.dir="$libraries" -Dpelloran.monitor="$monitor" \
        -cp "$work/server-standin.jar" com.vantry.standin.Demo "$folder" >"$log" 2>&1 &
    watcher=$!
    local attempt seen=
    for attempt in $(seq 1 60); do
        if grep -q '^Watching' "$log"; then
            # The monitor reports what happens once it has marked the file systems.
            touch "$folder/probe-$attempt"
            if grep -q '^created .*probe-' "$log"; then seen=yes; break; fi
        fi
        kill -0 "$watcher" 2>/dev/null || break
        sleep 0.5
    done
    [[ -n "$seen" ]] || fail "no change reported ($*): $(cat "$log")"
    kill -TERM "$watcher" 2>/dev/null || true
    for attempt in $(seq 1 40); do
        kill -0 "$watcher" 2>/dev/null || break
        sleep 0.5
    done
    kill -KILL "$watcher" 2>/dev/null || true
    wait "$watcher" 2>/dev/null || true
    watcher=
    for attempt in $(seq 1 20); do
        [[ -z "$(monitors_of_test 0)" ]] && break
        sleep 0.5
    done
    local left
    left=$(monitors_of_test KILL)
    [[ -z "$left" ]] || fail "the monitor outlived the server ($*): $left"
}

cp "$jar" "$work/server-standin.jar"
chmod 0644 "$work/server-standin.jar"

echo "== folder watch as root"
mkdir "$work/root-folder"
watch "$work/root.log" "$work/root-folder" env

echo "== folder watch as a user"
# A user with a home of its own, where its notifications meet its monitor's.
mkdir -m 0700 "$work/home" "$work/user-folder"
useradd --system --home-dir "$work/home" --shell /usr/sbin/nologin "$user"
chown "$user:" "$work/home" "$work/user-folder"
as_user=(runuser -u "$user" -- env -i PATH=/usr/bin:/bin HOME="$work/home" LC_ALL=C.UTF-8)
if "${as_user[@]}" test -x "$monitor"; then
    fail "a user outside group $name started the monitor"
fi
usermod -a -G "$name" "$user"
watch "$work/user.log" "$work/user-folder" "${as_user[@]}"
grep -q "user id: *$(id -u "$user")" "$work/user.log" || fail "the watch did not run as $user"
userdel "$user"

echo "== purge"
dpkg_waiting --purge "$name"
installed=
getent group "$name" >/dev/null && fail "group $name outlived the purge"
dpkg-statoverride --list "$monitor" >/dev/null && fail "the monitor's rights outlived the purge"
system_files >"$scratch/after"
# Only what is new counts: the install replaced no file (see above), while
# other programs may install and remove their own packages meanwhile.
left=$(comm -13 "$scratch/before" "$scratch/after")
[[ -z "$left" ]] || fail "the purge left files behind: $left"

[[ $failures -eq 0 ]] || exit 1
echo "PASS"
