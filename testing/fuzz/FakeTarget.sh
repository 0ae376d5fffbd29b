#!/usr/bin/env bash
# Stands in for a libFuzzer target run on one input in the fuzzing script's test: the input names
# how long it runs ("sleep <seconds>") or that it crashes ("crash"); -timeout=<seconds> is kept as
# libFuzzer keeps it.
limit=1200
for argument in "$@"; do
  case "$argument" in
    -timeout=*) limit="${argument#-timeout=}" ;;
    -*) ;;
    *) input="$argument" ;;
  esac
done
read -r what seconds <"$input"
if [ "$what" = crash ]; then
  echo "==1== ERROR: libFuzzer: deadly signal" >&2
  exit 1
fi
if ! timeout "$limit" sleep "${seconds:-0}"; then
  echo "==1== ERROR: libFuzzer: timeout after $limit seconds" >&2
  exit 70
fi
exit 0
