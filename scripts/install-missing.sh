# Sourced by the scripts that need Debian packages a fresh machine lacks:
#   install_missing [APT-OPTION...] PACKAGE...
# installs them as root where apt-get is there; otherwise prints the
# apt-get line for them and exits 1. Nothing to do without packages. An
# argument that begins with '-' is an option for apt-get install
# (--no-install-recommends).
install_missing() {
  local opts=() pkgs=() a
  for a in "$@"; do
    case $a in
      -*) opts+=("$a") ;;
      *) pkgs+=("$a") ;;
    esac
  done
  [ ${#pkgs[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "missing: ${pkgs[*]}; install them with:" >&2
    echo "  sudo apt-get install -y ${opts[*]}${opts[*]:+ }${pkgs[*]}" >&2
    exit 1
  fi
  echo "installing: ${pkgs[*]}"
  apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${opts[@]}" "${pkgs[@]}" </dev/null >/dev/null
}
