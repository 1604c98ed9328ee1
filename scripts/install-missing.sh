# Sourced by the scripts that need Debian packages a fresh machine lacks:
#   install_missing PACKAGE...
# installs them as root where apt-get is there; otherwise prints the
# apt-get line for them and exits 1. Nothing to do without arguments.
install_missing() {
  [ $# -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "missing: $*; install them with:" >&2
    echo "  sudo apt-get install -y $*" >&2
    exit 1
  fi
  echo "installing: $*"
  apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$@" </dev/null >/dev/null
}
