#!/usr/bin/env bash
# Installs what is missing, builds, and runs every benchmark of bench/. Each figure is printed as one
# line "bench <name>: <value> <unit>", references measured in the same run beside it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$root/scripts/setup.sh"
release="$build_root/release"
build "$release" >&2
start_virtual_display_if_none
use_simulated_headset_if_none "$release"
status=0
while IFS= read -r program; do
    "$program" || { echo "benchmark failed: $program" >&2; status=1; }
done < <(find "$release/bench" -type f -executable -name 'bench_*' | sort)
exit $status
