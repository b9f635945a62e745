#!/usr/bin/env bash
# Installs every Debian package the build, the demo and the tests need.
# Idempotent: does nothing when all of them are present. Given package names, it sees to those only.
set -euo pipefail

packages=(
  # toolchain and test harness
  build-essential cmake ninja-build ccache pkg-config git
  lld  # the linker of every build (cmake/Talp.cmake): a third of GNU ld's processor time here
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-minimal
  # foundation and files
  zlib1g-dev libminizip-dev libtinyxml2-dev rapidjson-dev libplist-dev uthash-dev
  # rendering (headless Mesa EGL / GLES2, X11 window when a display exists)
  libegl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri libx11-dev libxxhash-dev
  libxtst-dev  # window tests: key and mouse events injected into the program's window (XTest)
  # images and fonts
  libpng-dev libjpeg-dev libtiff-dev libwebp-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libpango1.0-dev libcairo2-dev fonts-wqy-microhei
  imagemagick libjpeg-turbo-progs libtiff-tools webp etc1tool libnvtt-bin pngcheck
  # scripts
  libluajit-5.1-dev luajit
  lua-cjson-dev lua-lpeg-dev lua-filesystem-dev lua-zlib-dev lua-socket-dev
  # network, crypto, storage
  libssl-dev libcurl4-openssl-dev libsqlite3-dev libwebsockets-dev
  # audio (OpenAL Soft output, files decoded by libsndfile)
  libopenal-dev libsndfile1-dev
  # test-only references and tools
  libglm-dev zip unzip socat locales curl
  openssl  # HTTPS tests: the test authority and the certificates it issues
  python3-fonttools
  libflatbuffers-dev flatbuffers-compiler  # editor data readers: binary layout schema
  assimp-testmodels assimp-utils  # 3D models: OBJ files and the counts the OBJ tests compare with
  librsvg2-bin # vector drawing: reference renders of the vector layer tests
  libchipmunk-dev  # physics (subsystem 18): Chipmunk 7
  libzstd-dev  # tile maps: layers compressed with zstd
  python3-websockets  # script network bindings: the WebSocket peer of the binding tests
  clang-format-14  # the format check (scripts/check-format.sh), run before anything is built
  clang libclang-rt-14-dev llvm-14  # reliability: sanitizer build, libFuzzer targets, symbolized reports
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-tools  # UI widgets (subsystem 11): video player
  libwebkit2gtk-4.1-dev xvfb  # UI widgets (subsystem 11): web view (WebKitGTK; tests render pages on a private Xvfb)
  gstreamer1.0-plugins-bad libgstreamer-plugins-bad1.0-dev gstreamer1.0-nice libnice-dev libopencore-amrnb-dev python3-aiortc sox ffmpeg  # voice chat (subsystem 9): WebRTC media, AMR-NB codec, test peer and reference tools
)

if [ $# -gt 0 ]; then packages=("$@"); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
