#!/usr/bin/env bash
# Runs a command in a network namespace of its own, where the system allows it; elsewhere as is.
#   eigenes_netz.sh node tests/browser/riegen.mjs <testserver>
# Chromium aborts its navigations with ERR_NETWORK_CHANGED whenever an interface of its namespace comes or goes,
# and the tablet tests make veth pairs while other tests run: each browser test sees only its own links.
# Besides lo the namespace has one network card, a veth pair with an address: with lo alone chromium counts
# itself offline (navigator.onLine false), and the entry pages treat every save as one without a connection.
# No IPv6 on it, so that no link-local address turns up later, while a browser runs.
set -euo pipefail
einrichten='ip link set lo up &&
  ip link add zuqnetz0 type veth peer name zuqnetz1 &&
  ip link set zuqnetz0 addrgenmode none && ip link set zuqnetz1 addrgenmode none &&
  ip addr add 192.168.199.1/24 dev zuqnetz0 &&
  ip link set zuqnetz0 up && ip link set zuqnetz1 up'
if unshare -n bash -c "$einrichten" 2>/dev/null; then
  exec unshare -n bash -c "$einrichten"' && exec "$@"' bash "$@"
fi
exec "$@"
