#!/usr/bin/env bash
# `cmake --install` of a build tree, once with --prefix and once with DESTDIR:
# exactly the deliverables land under the folder given, nothing elsewhere, and
# every installed library and program finds the libraries it needs there, and
# elevo's polkit action names elevo there.
#   install_prefix_test.sh <build folder> <scratch folder> <expected files, relative to the prefix...>
set -euo pipefail
build=$1
scratch=$2
shift 2
expected=$(printf '%s\n' "$@" | sort)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

rm -rf "$scratch"
mkdir -p "$scratch"
trap 'rm -rf "$scratch"' EXIT

# check_tree <where the files are> <prefix the manifest names>
check_tree() {
    local root=$1 prefix=$2 manifest=$build/install_manifest.txt
    local outside
    outside=$(grep -v "^$prefix/" "$manifest" || true)
    [[ -z "$outside" ]] || fail "installed outside $prefix: $outside"
    local got
    got=$(sed "s|^$prefix/||" "$manifest" | sort)
    [[ "$got" == "$expected" ]] || fail "installed files differ from the deliverables:
$(diff <(echo "$expected") <(echo "$got") || true)"
    local file
    while read -r file; do
        [[ -f "$root/$file" ]] || { fail "missing: $root/$file"; continue; }
        head -c 4 "$root/$file" | grep -q ELF || continue
        local search
        search=$(readelf -d "$root/$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
        if [[ -n "$search" && "$search" != '$ORIGIN'* ]]; then
            fail "$file searches an absolute folder: $search"
        fi
        if ldd "$root/$file" | grep -q 'not found'; then
            fail "$file misses libraries: $(ldd "$root/$file" | grep 'not found')"
        fi
    done <<<"$expected"
    # pkexec starts only the program that elevo's polkit action names.
    local action elevo
    action=$(grep '\.policy$' <<<"$expected")
    elevo=$(grep '/elevo$' <<<"$expected")
    grep -q "policykit.exec.path\">$prefix/$elevo<" "$root/$action" ||
        fail "the polkit action does not name $prefix/$elevo: $(grep exec.path "$root/$action")"
    local writable
    writable=$(find "$root" -perm /022 -printf '%m %p\n')
    [[ -z "$writable" ]] || fail "writable by others than the owner: $writable"
}

(umask 002 && cmake --install "$build" --prefix "$scratch/prefix" >/dev/null)
check_tree "$scratch/prefix" "$scratch/prefix"

destination=/opt/pelloran-install-test-$$
(umask 002 && DESTDIR="$scratch/root" cmake --install "$build" --prefix "$destination" >/dev/null)
check_tree "$scratch/root$destination" "$destination"
[[ ! -e "$destination" ]] || fail "DESTDIR install wrote $destination"
left=$(find "$scratch/root" -mindepth 1 -maxdepth 1 ! -name opt)
[[ -z "$left" ]] || fail "DESTDIR install wrote beside the prefix: $left"

[[ $failures -eq 0 ]] || exit 1
echo "PASS"
