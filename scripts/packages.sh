# Sourced by the scripts that build.  ensure_packages [USE...] checks the
# Debian packages of scripts/packages.txt that the given uses need (every
# package when none is given) and, run as root, installs the missing ones;
# otherwise it prints the command that would, and fails.
ensure_packages() {
    local list
    list="$(dirname "${BASH_SOURCE[0]}")/packages.txt"
    local wanted=("$@") packages=() package use
    while read -r package use; do
        case "$package" in '' | '#'*) continue ;; esac
        if [ "${#wanted[@]}" -eq 0 ] || [[ " ${wanted[*]} " == *" $use "* ]]; then
            packages+=("$package")
        fi
    done <"$list"
    if ! command -v dpkg >/dev/null; then
        echo "no dpkg here; make sure these are installed: ${packages[*]}" >&2
        return 0
    fi
    local missing=()
    for package in "${packages[@]}"; do
        dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
        echo "installing ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -q && apt-get install -y -q --no-install-recommends "${missing[@]}"
        return
    fi
    echo "missing packages: ${missing[*]}" >&2
    echo "  install them with: sudo apt-get install ${missing[*]}" >&2
    return 1
}
