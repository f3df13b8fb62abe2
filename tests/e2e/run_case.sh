#!/bin/bash
# Runs one end-to-end case of silvix and compares what it did with what the
# case expects.
#
#   run_case.sh <silvix-binary> <case-directory>
#
# A case directory holds:
#   cmd               the command file (run as "silvix cmd")
#   <fixtures>        any files the command file names, by relative path
#   expected_stdout   standard output
#   expected_stderr   standard error
#   expected_status   the exit status, e.g. 0 or 1
#   stdout_prefix     optional empty marker: expected_stdout need only be a
#                     prefix of the actual standard output
#   expected_files/   optional: each file <name> here must be written by the
#                     run as <name> in the case directory, byte for byte
#   args              optional: the command-line arguments (one line, split at
#                     blanks) used instead of "cmd"
#   stdin             optional: fed to standard input (otherwise no input)
#   stdout_to         optional: one line, a path (such as /dev/full) that
#                     standard output is written to instead of being compared;
#                     expected_stdout is then empty
#   closed            optional: one line of descriptor numbers (0, 1, 2) that
#                     the run starts with closed; a closed 1 or 2 leaves its
#                     expected output empty
#   fixtures          optional: fixture files shared with other cases, one a
#                     line: a path under tests/e2e/fixtures/, then optionally
#                     the name the case uses for it (its own name otherwise)
#
# The case directory and its shared fixtures are copied to a fresh temporary
# directory and the binary runs there, so a case never changes its own folder. With
# SILVIX_UPDATE_GOLDEN=1 the expected files (and the expected_files/* that
# exist) are rewritten from the actual run instead of compared; in a prefix case
# the expected output keeps its number of lines.
set -u

if [ $# -ne 2 ]; then
  echo "usage: $0 <silvix-binary> <case-directory>" >&2
  exit 2
fi
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
case_dir=$(cd "$2" && pwd)
case_name=$(basename "$case_dir")

work=$(mktemp -d "${TMPDIR:-/tmp}/silvix-e2e.XXXXXX")
trap 'rm -rf "$work"' EXIT
shared_dir=$(cd "$(dirname "$0")" && pwd)/fixtures
if [ -f "$case_dir/fixtures" ]; then
  while read -r source name rest; do
    [ -n "$source" ] || continue
    name=${name:-$(basename "$source")}
    if [ ! -f "$shared_dir/$source" ]; then
      echo "$case_name: fixtures: no shared fixture $source" >&2
      exit 2
    fi
    if [ -e "$case_dir/$name" ] || [ -e "$work/$name" ]; then
      echo "$case_name: fixtures: $name is given twice" >&2
      exit 2
    fi
    cp "$shared_dir/$source" "$work/$name"
  done < "$case_dir/fixtures"
fi
cp -R "$case_dir/." "$work/"
rm -f "$work/fixtures"
# The binary must run under the name "silvix" whatever the build calls it.
mkdir -p "$work/.bin"
ln -s "$binary" "$work/.bin/silvix"

arguments=(cmd)
if [ -f "$case_dir/args" ]; then
  read -r -a arguments < "$case_dir/args" || true
fi
input=/dev/null
if [ -f "$case_dir/stdin" ]; then
  input="$work/stdin"
fi

output="$work/.actual_stdout"
if [ -f "$case_dir/stdout_to" ]; then
  read -r output < "$case_dir/stdout_to"
fi
closing=""
if [ -f "$case_dir/closed" ]; then
  read -r -a descriptors < "$case_dir/closed" || true
  for descriptor in "${descriptors[@]}"; do
    case "$descriptor" in
      0) closing="$closing 0<&-" ;;
      1) closing="$closing 1>&-" ;;
      2) closing="$closing 2>&-" ;;
      *) echo "$case_name: closed: no descriptor $descriptor" >&2; exit 2 ;;
    esac
  done
fi
: > "$work/.actual_stdout"
: > "$work/.actual_stderr"
(cd "$work" && eval "exec ./.bin/silvix \"\${arguments[@]}\" < \"\$input\" > \"\$output\" 2> \"\$work/.actual_stderr\" $closing")
status=$?
echo "$status" > "$work/.actual_status"

if [ "${SILVIX_UPDATE_GOLDEN:-0}" = "1" ]; then
  if [ -f "$case_dir/stdout_prefix" ] && [ -s "$case_dir/expected_stdout" ]; then
    lines=$(wc -l < "$case_dir/expected_stdout")
    head -n "$lines" "$work/.actual_stdout" > "$case_dir/expected_stdout"
  else
    cp "$work/.actual_stdout" "$case_dir/expected_stdout"
  fi
  cp "$work/.actual_stderr" "$case_dir/expected_stderr"
  cp "$work/.actual_status" "$case_dir/expected_status"
  if [ -d "$case_dir/expected_files" ]; then
    for expected in "$case_dir"/expected_files/*; do
      [ -f "$expected" ] || continue
      name=$(basename "$expected")
      if [ -f "$work/$name" ]; then
        cp "$work/$name" "$expected"
      else
        echo "$case_name: the run wrote no file $name" >&2
      fi
    done
  fi
  echo "$case_name: expected files rewritten; review them before committing"
  exit 0
fi

failed=0
fail() {
  echo "FAIL $case_name: $1"
  failed=1
}

if [ -f "$case_dir/stdout_prefix" ]; then
  size=$(wc -c < "$case_dir/expected_stdout")
  head -c "$size" "$work/.actual_stdout" > "$work/.actual_stdout_prefix"
  if ! cmp -s "$case_dir/expected_stdout" "$work/.actual_stdout_prefix"; then
    fail "standard output does not begin with expected_stdout"
    diff -u --label expected_stdout --label actual_stdout_prefix \
      "$case_dir/expected_stdout" "$work/.actual_stdout_prefix"
  fi
elif ! cmp -s "$case_dir/expected_stdout" "$work/.actual_stdout"; then
  fail "standard output differs"
  diff -u --label expected_stdout --label actual_stdout \
    "$case_dir/expected_stdout" "$work/.actual_stdout"
fi

if ! cmp -s "$case_dir/expected_stderr" "$work/.actual_stderr"; then
  fail "standard error differs"
  diff -u --label expected_stderr --label actual_stderr \
    "$case_dir/expected_stderr" "$work/.actual_stderr"
fi

expected_status=$(tr -d ' \t\r\n' < "$case_dir/expected_status" 2>/dev/null)
if [ "$expected_status" != "$status" ]; then
  fail "exit status $status, expected ${expected_status:-<missing>}"
fi

if [ -d "$case_dir/expected_files" ]; then
  for expected in "$case_dir"/expected_files/*; do
    [ -f "$expected" ] || continue
    name=$(basename "$expected")
    if [ ! -f "$work/$name" ]; then
      fail "the run wrote no file $name"
    elif ! cmp -s "$expected" "$work/$name"; then
      fail "file $name differs"
      diff -u --label "expected_files/$name" --label "$name" "$expected" "$work/$name"
    fi
  done
fi

if [ "$failed" -eq 0 ]; then
  echo "ok $case_name"
fi
exit "$failed"
