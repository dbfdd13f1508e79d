#!/usr/bin/env bash
# The FMU as it ships: the archive holds the model description and the binary, the binary needs
# only the C and C++ runtimes (SUNDIALS and KLU are inside it), and it exports the fmi2 functions
# and nothing else.
#   check_fmu_package.sh FMU BINARY [allowed extra library...]   (the sanitizers' runtimes)
set -euo pipefail
fmu="$1" binary="$2"
shift 2
# glibc (with its dynamic loader, which thread-local storage reaches) and GCC's C++ runtime.
allowed=(libc.so.6 libm.so.6 ld-linux-x86-64.so.2 libstdc++.so.6 libgcc_s.so.1 "$@")
failures=0

listing="$(cmake -E tar tf "$fmu")"
for entry in modelDescription.xml binaries/linux64/quorlen_pmsm.so; do
  if ! grep -qx "$entry" <<<"$listing"; then
    echo "the FMU lacks $entry"
    failures=$((failures + 1))
  fi
done

while read -r library; do
  if [[ ! " ${allowed[*]} " == *" $library "* ]]; then
    echo "the binary needs $library, beyond the C and C++ runtimes"
    failures=$((failures + 1))
  fi
done < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')

exported="$(nm -D --defined-only "$binary" | awk '{ print $3 }')"
others="$(grep -v '^fmi2' <<<"$exported" || true)"
if [ -n "$others" ]; then
  echo "the binary exports more than the fmi2 functions: $(tr '\n' ' ' <<<"$others")"
  failures=$((failures + 1))
fi
for function in fmi2Instantiate fmi2FreeInstance fmi2SetupExperiment fmi2EnterInitializationMode \
                fmi2ExitInitializationMode fmi2DoStep fmi2GetReal fmi2SetReal fmi2Reset fmi2Terminate; do
  if ! grep -qx "$function" <<<"$exported"; then
    echo "the binary lacks $function"
    failures=$((failures + 1))
  fi
done

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "the FMU holds its description and a binary on the C and C++ runtimes alone, exporting $(wc -l <<<"$exported") fmi2 functions"
