#!/usr/bin/env bash
# The install and build steps of scripts/run.sh (scripts/setup.sh and scripts/build-ui.sh) in a copy of the
# scripts, with apt, dpkg and npm replaced by stand-ins that log what they are asked: a second run with nothing
# changed does nothing; a changed lock file, package list or interface source re-runs that step alone.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lumra-stamps-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
repo=$work/repo
log=$work/calls.log

fail() { echo "stamps test ($case): $*"$'\n'"calls:"$'\n'"$(cat "$log")" >&2; exit 1; }

mkdir -p "$repo/scripts/lib" "$repo/ui/src" "$repo/service" "$repo/contracts/src" "$work/bin"
cp "$ROOT/scripts/setup.sh" "$ROOT/scripts/build-ui.sh" "$repo/scripts/"
cp "$ROOT/scripts/lib/steps.sh" "$repo/scripts/lib/"
for dir in contracts ui service; do
  echo '{"name":"'$dir'"}' >"$repo/$dir/package.json"
  echo '{"lockfileVersion":3}' >"$repo/$dir/package-lock.json"
done
echo 'export {};' >"$repo/ui/src/main.tsx"
echo 'export {};' >"$repo/contracts/src/index.ts"

# Stand-ins: every package is installed but those listed in $work/missing; npm makes what its commands would.
cat >"$work/bin/dpkg-query" <<SH
#!/bin/sh
for p; do :; done
grep -qx "\$p" "$work/missing" 2>/dev/null && exit 1
printf 'ii '
SH
cat >"$work/bin/apt-get" <<SH
#!/bin/sh
echo "apt-get \$*" >>"$log"
SH
cat >"$work/bin/npm" <<SH
#!/bin/sh
echo "npm \$* in \$(basename "\$PWD") nodedir=\${npm_config_nodedir:-unset}" >>"$log"
case "\$1" in
  ci) mkdir -p node_modules ;;
  run) mkdir -p dist && echo '<!doctype html>' >dist/index.html ;;
esac
SH
chmod +x "$work/bin/"*
: >"$work/missing"

run_steps() {
  : >"$log"
  (cd "$repo" && PATH="$work/bin:$PATH" HOME="$work/home" scripts/setup.sh && PATH="$work/bin:$PATH" scripts/build-ui.sh) \
    >"$work/out.log" 2>&1 || fail "the steps failed: $(cat "$work/out.log")"
}
expect_calls() {
  local want=$1
  [ "$(sed 's/ nodedir=.*//' "$log")" = "$want" ] || fail "expected:"$'\n'"$want"
}

case="first run"
run_steps
expect_calls "npm ci --no-audit --no-fund --loglevel=error in contracts
npm ci --no-audit --no-fund --loglevel=error in ui
npm ci --no-audit --no-fund --loglevel=error in service
npm run --silent build in ui"
# The native module is built against the headers of the Node that runs it, whatever the user's npm settings say.
node_prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
grep -q "in service nodedir=$node_prefix$" "$log" || fail "npm did not get the Node headers' folder"
grep -q 'Installing the stand-in service' "$work/out.log" || fail "no progress line: $(cat "$work/out.log")"
grep -q '^  done in [0-9]*\.[0-9] s$' "$work/out.log" || fail "no time taken: $(cat "$work/out.log")"

case="second run, nothing changed"
run_steps
expect_calls ""
[ ! -s "$work/out.log" ] || fail "said something: $(cat "$work/out.log")"

case="the stand-in's lock file changed"
echo '{"lockfileVersion":3,"packages":{}}' >"$repo/service/package-lock.json"
run_steps
expect_calls "npm ci --no-audit --no-fund --loglevel=error in service"

case="an interface source changed"
echo 'export const changed = 1;' >"$repo/ui/src/main.tsx"
run_steps
expect_calls "npm run --silent build in ui"

case="a shared contract changed"
echo 'export const shape = 1;' >"$repo/contracts/src/index.ts"
run_steps
expect_calls "npm run --silent build in ui"

case="an interface build setting changed"
: >"$log"
(cd "$repo" && PATH="$work/bin:$PATH" VITE_LUMRA_SERVICE_URL=http://127.0.0.1:1 scripts/build-ui.sh) >/dev/null
expect_calls "npm run --silent build in ui"

case="the built interface was removed"
rm -rf "$repo/ui/dist"
run_steps
expect_calls "npm run --silent build in ui"

case="a package was added to the list"
sed -i 's/^  dpkg-dev file /  dpkg-dev file lumra-new-tool /' "$repo/scripts/setup.sh"
grep -q lumra-new-tool "$repo/scripts/setup.sh" || fail "could not add a package to the copy"
echo lumra-new-tool >"$work/missing"
run_steps
expect_calls "apt-get update
apt-get install -y --no-install-recommends lumra-new-tool"
echo "stamps: ok"
