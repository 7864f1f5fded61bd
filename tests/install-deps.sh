#!/bin/sh
# Installs on Debian what building and running every test needs: a C++20
# compiler, CMake, GoogleTest, Python 3, srecord (srec_cat, srec_cmp), and
# mspdebug and shellcheck for the programmer example examples/bsldemo.
# Packages named as arguments are installed with them. Run as root, or it
# asks sudo. Another apt-get or an unattended upgrade holding apt's locks
# is waited for, up to five minutes each.
set -eu
packages="cmake make g++ libgtest-dev python3 srecord mspdebug shellcheck"
wait_seconds=300
as_root=""
[ "$(id -u)" -eq 0 ] || as_root=sudo

# apt-get update takes the lock of the package lists without waiting for it
# (DPkg::Lock::Timeout is the install's only), so it is tried again while
# another process holds that lock. Its messages are read in English to
# tell that case apart; any other failure ends the script at once.
exec 3>&1
waited=0
while :; do
  status=0
  errors=$($as_root env LC_ALL=C DEBIAN_FRONTEND=noninteractive apt-get update 2>&1 1>&3) || status=$?
  case $status:$errors in
    0:*) [ -z "$errors" ] || printf '%s\n' "$errors" >&2; break ;;
    *"Could not get lock"*) [ "$waited" -lt "$wait_seconds" ] || { printf '%s\n' "$errors" >&2; exit "$status"; } ;;
    *) printf '%s\n' "$errors" >&2; exit "$status" ;;
  esac
  echo "install-deps.sh: waiting for the lock of the package lists" >&2
  sleep 5
  waited=$((waited + 5))
done
exec 3>&-

# shellcheck disable=SC2086  # the list is split into its words on purpose
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=$wait_seconds $packages "$@"
