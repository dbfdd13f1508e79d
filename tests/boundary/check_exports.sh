#!/usr/bin/env bash
# Fails unless the plug-in's dynamic symbol table defines exactly the five exports a host looks
# up: anything more leaks an internal name into every host process, anything less cannot load.
# Usage: check_exports.sh NM LIBRARY
set -euo pipefail

nm_tool=$1
library=$2
expected=$(printf '%s\n' UDMInit UDMMain ListNodeInfo2 UDCmodelOpt GetVersionNumber | LC_ALL=C sort)
defined=$("$nm_tool" -D --defined-only "$library" | awk 'NF { print $NF }' | LC_ALL=C sort -u)

extra=$(LC_ALL=C comm -13 <(echo "$expected") <(echo "$defined"))
missing=$(LC_ALL=C comm -23 <(echo "$expected") <(echo "$defined"))
if [ -n "$extra" ] || [ -n "$missing" ]; then
  [ -z "$extra" ] || printf 'exported but not allowed:\n%s\n' "$extra"
  [ -z "$missing" ] || printf 'missing exports:\n%s\n' "$missing"
  exit 1
fi
echo "exports: $(echo $defined)"
