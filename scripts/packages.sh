# Sourced: install_missing_packages LABEL PACKAGE... installs the Debian packages that are
# not installed yet and says so: as root directly, otherwise through sudo where it is
# installed (else it names the packages to install and fails). as_root COMMAND... runs a
# command the same way.
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    echo "plixo: needs root for: $*; run it as root (sudo is not installed)" >&2
    return 1
  fi
}
install_missing_packages() {
  local label=$1
  shift
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null; then
    echo "$label: missing packages: ${missing[*]}; install them as root (sudo is not installed)" >&2
    return 1
  fi
  echo "$label: installing missing packages: ${missing[*]}"
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
