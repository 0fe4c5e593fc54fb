#!/usr/bin/env bash
# Counts the architecture measures of the source tree and fails when one of
# them is above its ceiling, so that none of them rises again. Reads only the
# files tracked by git: no build and no package beyond git is needed.
#
# Lower a ceiling when a change lowers its count; never raise one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Ceilings, one per measure (see the counting commands below).
max_globals=167          # mutable globals declared in engine headers
max_df=115               # DF[ lines in engine, components, design, viewer, tools
max_df_query=0           # DF[ lines in engine/query
max_io_error=130         # IO_Error lines in engine, components, design, viewer, tools
max_ti0=0                # lines using the scratch key TI0
max_storage_up=0         # includes of engine/language from engine/storage
max_outer_internal=0     # includes of engine/storage, language or query from components, design, viewer, tools

trees=(engine components design viewer tools)
outer=(components design viewer tools)

# Matching lines of tracked files; 0 when there is none.
lines() {
  { git grep -nE "$1" -- "${@:2}" || true; } | wc -l
}

globals=$({ git grep -hE '^\s*extern\s' -- 'engine/*.h' || true; } | { grep -vE '\bconst\b|"C"' || true; } | wc -l)
df=$(lines 'DF\[' "${trees[@]}")
df_query=$(lines 'DF\[' engine/query)
io_error=$(lines 'IO_Error' "${trees[@]}")
ti0=$(lines '\bTI0\b' "${trees[@]}")
storage_up=$(lines '#include "engine/language' engine/storage)
outer_internal=$(lines '#include "engine/(storage|language|query)' "${outer[@]}")

failed=0
check() {
  local name=$1 count=$2 ceiling=$3 mark=""
  if [ "$count" -gt "$ceiling" ]; then
    mark="  ABOVE THE CEILING"
    failed=1
  fi
  printf '%-62s %5d (ceiling %d)%s\n' "$name" "$count" "$ceiling" "$mark"
}

check "mutable globals in engine headers" "$globals" "$max_globals"
check "DF[ lines in engine, components, design, viewer, tools" "$df" "$max_df"
check "DF[ lines in engine/query" "$df_query" "$max_df_query"
check "IO_Error lines in engine, components, design, viewer, tools" "$io_error" "$max_io_error"
check "TI0 lines" "$ti0" "$max_ti0"
check "engine/language includes in engine/storage" "$storage_up" "$max_storage_up"
check "engine internal includes in components, design, viewer, tools" "$outer_internal" "$max_outer_internal"

if [ "$failed" -ne 0 ]; then
  echo "architecture counts: a count rose above its ceiling (scripts/arch_counts.sh)" >&2
  exit 1
fi
