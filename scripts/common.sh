# Shared by the scripts: dependency installation and the CMake builds.
# Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
export OPENBLAS_NUM_THREADS="${OPENBLAS_NUM_THREADS:-1}"

# Debian packages the project builds and tests with.
YB62_PACKAGES=(cmake g++ make pkg-config libgtest-dev libopenblas-dev libblas-dev zlib1g-dev
               libsuperlu-dev libeigen3-dev libmetis-dev)

# Installs the missing packages among "$@" (as root), or says how to.
ensure_packages() {
    local missing=()
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "== installing: ${missing[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null ||
            { apt-get update -q >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null; }
    else
        echo "Missing Debian packages: ${missing[*]}"
        echo "Install them with:  sudo apt-get install -y ${missing[*]}"
        exit 1
    fi
}

# configure_and_build <build dir> [cmake options...]
configure_and_build() {
    local dir="$1"
    shift
    cmake -S "$ROOT" -B "$ROOT/$dir" "$@" >"$ROOT/$dir.configure.log" 2>&1 ||
        { cat "$ROOT/$dir.configure.log"; return 1; }
    cmake --build "$ROOT/$dir" -j "$JOBS" 2>&1 | grep -E 'warning|error|Error' || true
    cmake --build "$ROOT/$dir" -j "$JOBS" >/dev/null
}
