# Sourced by the scripts: installs the Debian packages named in $@ that are
# missing, when running as root; otherwise says what to install.
install_missing() {
    missing=
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing="$missing $package"
    done
    [ -n "$missing" ] || return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing Debian packages:$missing" >&2
        echo "Install them (as root: apt-get install$missing) or run this script as root." >&2
        exit 1
    fi
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    # Once a run: a second installation of the same script needs the same
    # indexes, and another apt that reads them meanwhile sees them stay.
    if [ -z "${packages_updated:-}" ]; then
        apt-get update -qq </dev/null
        packages_updated=1
    fi
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing </dev/null
}

# apt-get source needs a deb-src line for the suites the machine uses; as
# root, one is added beside each of Debian's entries. ensure_deb_src NAME,
# NAME being the script that needs it.
ensure_deb_src() {
    if grep -rqsE '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
        # Entries that another script has just added are of use once its
        # apt-get update has fetched their indexes: it may still run (two
        # tests of the suite fetch sources at once).
        tries=0
        while ! ls /var/lib/apt/lists/*_Sources* >/dev/null 2>&1 && [ $tries -lt 120 ]; do
            sleep 1
            tries=$((tries + 1))
        done
        ls /var/lib/apt/lists/*_Sources* >/dev/null 2>&1 && return 0
        if [ "$(id -u)" -ne 0 ]; then
            echo "$1: apt has no index of source packages; run apt-get update as root" >&2
            exit 1
        fi
        apt-get update -qq </dev/null
        return 0
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "$1: apt-get source needs a deb-src entry; run as root to add one" >&2
        exit 1
    fi
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] && grep -q 'debian.org' "$list" || continue
        sed 's/^Types:.*/Types: deb-src/' "$list" >"/etc/apt/sources.list.d/modscope-src-$(basename "$list")"
    done
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb \(.*debian\.org.*\)/deb-src \1/p' /etc/apt/sources.list \
            >/etc/apt/sources.list.d/modscope-src.list
    fi
    apt-get update -qq </dev/null
    packages_updated=1
}
