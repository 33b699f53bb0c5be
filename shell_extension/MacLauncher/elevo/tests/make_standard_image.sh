#!/bin/sh
# Makes the tests' standard update image: an ext4 volume labelled
# "Pelloran Install" holding a stand-in package file.
#   make_standard_image.sh <mkfs.ext4> <image>
set -eu
content=$(mktemp -d)
trap 'rm -rf "$content"' EXIT
printf 'stand-in package' >"$content/Install Pelloran.deb"
rm -f "$2"
truncate -s 4M "$2"
"$1" -q -F -L "Pelloran Install" -d "$content" "$2"
