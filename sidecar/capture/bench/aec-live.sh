#!/usr/bin/env bash
# The aec-live benchmark: the live echo cases on both private sound servers, as one table (see
# aec_live_bench.cpp), with how long the whole run took.
#
#   aec-live.sh <build dir> [lumra-aec-live options]
set -euo pipefail
build=$(realpath "${1:?usage: aec-live.sh <build dir> [options]}")
shift
start=$(date +%s)
"$build/sidecar/capture/bench/lumra-aec-live" "$@"
echo "whole run: $(($(date +%s) - start)) s on $(nproc) cores"
