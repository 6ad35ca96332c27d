# shellcheck shell=bash
# Sourced by every script a user calls, before it changes anything: `print_usage` prints the
# script's opening comment, which is its usage; `refuse_arguments` ends the script with a message
# and status 2, so a mistyped option never starts a build or a program it did not ask for.
usage_source=$(realpath "$0")

print_usage() {
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$usage_source"
}

refuse_arguments() {
  printf '%s: %s\nSee %s --help\n' "$0" "$1" "$0" >&2
  exit 2
}

# `require_port OPTION VALUE` refuses VALUE unless it is a TCP port a server can listen on: 1 to
# 65535, written without leading zeros.
require_port() {
  [[ ${2:-} =~ ^[1-9][0-9]{0,4}$ ]] && (($2 <= 65535)) ||
    refuse_arguments "$1 needs a port number from 1 to 65535"
}
