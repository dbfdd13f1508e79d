#!/usr/bin/env bash
# Checks that no include runs up the layering the README describes: a file of model/ or simulator/
# includes only files of its own folder or of a lower layer. The plug-in's subsystems share one
# layer and do not include each other.
#   check_layers.sh [project root]
set -euo pipefail
root="${1:-$(cd "$(dirname "$0")/../.." && pwd)}"

# Layer of a folder (relative to model/ or simulator/), higher is further up; "" is unknown.
model_layer() {
  case "$1" in
    boundary) echo 4 ;;
    actions) echo 3 ;;
    params|machine|mechanics|assembly|outputs) echo 2 ;;
    core) echo 1 ;;
    *) echo "" ;;
  esac
}
simulator_layer() {
  case "$1" in
    .) echo 6 ;;
    results) echo 5 ;;
    solver) echo 4 ;;
    network) echo 3 ;;
    scenario) echo 2 ;;
    common) echo 1 ;;
    *) echo "" ;;
  esac
}

failures=0
check() { # part layer-function
  local part="$1" layer_of="$2" file folder target from to
  while IFS= read -r file; do
    folder="$(dirname "${file#"$root/$part/"}")"
    from="$($layer_of "$folder")"
    if [ -z "$from" ]; then
      echo "$part/${file#"$root/$part/"}: in a folder the layering does not name"
      failures=$((failures + 1))
      continue
    fi
    while IFS= read -r target; do
      case "$target" in quorlen/*) continue ;; esac # the boundary's headers, below everything
      local target_folder="."
      [[ "$target" == */* ]] && target_folder="${target%%/*}"
      to="$($layer_of "$target_folder")"
      if [ -z "$to" ] || [ "$to" -gt "$from" ] || { [ "$to" -eq "$from" ] && [ "$target_folder" != "$folder" ]; }; then
        echo "$part/${file#"$root/$part/"} includes \"$target\": from layer $from ($folder) to ${to:-none} ($target_folder)"
        failures=$((failures + 1))
      fi
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$root/$part" -name '*.h' -o -name '*.cpp' | sort)
}
check model model_layer
check simulator simulator_layer

if [ "$failures" -gt 0 ]; then
  echo "$failures include(s) against the layering"
  exit 1
fi
echo "no include runs up the layering"
