#!/usr/bin/env bash
# Set-up for a fresh Debian machine: installs what is missing, builds, and then
#   ./build.sh demo   renders the demo song resources/demo_song.mid through the plug-in to out/demo.wav
#   ./build.sh test   builds everything (also the Windows DLL) and runs every test
set -euo pipefail
cd "$(dirname "$0")"

packages=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev libbenchmark-dev
          libsndfile1-dev sox g++-mingw-w64-x86-64-posix wine wine64 amsynth
          libcairo2-dev fonts-liberation2 libebur128-dev libfftw3-dev libstb-dev
          libx11-dev libxext-dev libxtst-dev xvfb)

install_missing() {
    local missing=()
    for package in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# A compiler cache, when the machine has one, makes rebuilds of unchanged files free.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

build_linux() {
    cmake -S . -B build -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVALIS_WINDOWS_BUILD_DIR="$PWD/build-win"
    cmake --build build
}

build_windows() {
    cmake -S . -B build-win -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
    cmake --build build-win
}

case "${1:-}" in
    demo)
        # Only what the render needs: the plug-in and the host, optimised, in a
        # build folder of their own, and the packages they are built from.
        packages=(build-essential cmake ninja-build pkg-config libsndfile1-dev libcairo2-dev fonts-liberation2
                  libebur128-dev libfftw3-dev libstb-dev libx11-dev libxext-dev)
        install_missing
        cmake -S . -B build-release -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=Release \
            -DORVALIS_BUILD_TESTS=OFF -DORVALIS_BUILD_BENCH=OFF
        cmake --build build-release --target Orvalis2 orvalis-render
        mkdir -p out
        ./build-release/orvalis-render --tail 3 --plugin build-release/Orvalis2.so resources/demo_song.mid out/demo.wav
        echo "Rendered out/demo.wav"
        ;;
    test)
        install_missing
        build_windows
        build_linux
        ctest --test-dir build --output-on-failure -j 2
        ;;
    *)
        echo "usage: $0 demo|test" >&2
        exit 2
        ;;
esac
