#!/usr/bin/env bash
# Rewrites the expected output of every case in cases.txt from what the given tarnwick-lint prints, for when
# an output changes on purpose (a rule's wording, say). Review the diff before committing it.
# Usage: tests/e2e/lint/update-goldens.sh BUILD/tarnwick-lint
set -euo pipefail
program=$(realpath "${1:?usage: update-goldens.sh PATH/TO/tarnwick-lint}")
cd "$(dirname "$0")"
version=$("$program" --version | head -n 1 | sed 's/^tarnwick-lint //')
status=0
while IFS='|' read -r name expected args; do
  name=$(echo "$name" | sed "s/^[[:space:]]*//; s/[[:space:]]*$//")
  case "$name" in '' | '#'*) continue ;; esac
  expected=$(echo "$expected" | sed "s/^[[:space:]]*//; s/[[:space:]]*$//")
  input=/dev/null output=''
  words=()
  read -r -a all <<<"$args"
  for word in "${all[@]}"; do
    case "$word" in
      '<'*) input=${word#<} ;;
      '>'*) output=${word#>} ;;
      *) words+=("$word") ;;
    esac
  done
  actual=0
  env -u NO_COLOR -u TERM "$program" "${words[@]}" <"$input" >"${output:-$name.stdout}" 2>"$name.stderr" || actual=$?
  for stream in stdout stderr; do
    if [ -s "$name.$stream" ]; then
      sed -i -e "s/tarnwick-lint $version\$/tarnwick-lint @VERSION@/" \
        -e "s/\"\\(semanticV\\|v\\)ersion\": \"$version\"/\"\\1ersion\": \"@VERSION@\"/" "$name.$stream"
    else
      rm -f "$name.$stream"
    fi
  done
  [ "$actual" = "$expected" ] || { echo "$name: status $actual, cases.txt says $expected" >&2; status=1; }
done <cases.txt
exit $status
