# Shared by the scripts: dependency installation and the CMake builds.
# Sourced, not run.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
export OPENBLAS_NUM_THREADS="${OPENBLAS_NUM_THREADS:-1}"

# Debian packages the project builds and tests with.
YB62_PACKAGES=(cmake g++ make pkg-config libgtest-dev libopenblas-dev libblas-dev zlib1g-dev
               libsuperlu-dev libeigen3-dev libmetis-dev)
# yb62-solve: PNG pictures (libpng) and the JSON schema check of its tests.
YB62_PACKAGES+=(libpng-dev python3-jsonschema)
# The lint tools (scripts/lint).
YB62_LINT_PACKAGES=(clang-format clang-tidy)
# The Python module and its tests.
YB62_PACKAGES+=(pybind11-dev python3-dev python3-numpy python3-scipy python3-pytest)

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

# The 32-bit Windows build and its suite under wine (scripts/test-windows):
# the cross compiler, wine with its 32-bit part (the i386 architecture),
# GoogleTest's sources for the cross-built runner and zlib for the compressed
# matrices.
YB62_WINDOWS_PACKAGES=(g++-mingw-w64-i686 wine wine32 googletest libeigen3-dev libz-mingw-w64-dev)

# Installs what the Windows suite needs (as root), or prints the commands.
ensure_windows_packages() {
    local missing=() p
    for p in "${YB62_WINDOWS_PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    local need_i386=0
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx i386 || need_i386=1
    [ ${#missing[@]} -eq 0 ] && [ $need_i386 -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "== installing for the Windows suite: ${missing[*]}"
        [ $need_i386 -eq 1 ] && dpkg --add-architecture i386
        apt-get update -q >/dev/null
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >/dev/null
    else
        echo "The Windows suite needs (as root):"
        [ $need_i386 -eq 1 ] && echo "  dpkg --add-architecture i386"
        echo "  apt-get update"
        echo "  apt-get install -y ${missing[*]}"
        return 1
    fi
}
