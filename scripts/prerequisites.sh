# Sourced by the build scripts: checks that this machine has what the build needs, installs what is
# missing when run as root (Debian, apt-get), and otherwise names exactly what is missing.
# Usage: vorlanx_prerequisites FEATURE...   features: native linux32 win32 tool bench fuzz memcheck

vorlanx_missing_packages() {
  local feature missing=()
  for feature in "$@"; do
    case "$feature" in
      native)
        command -v cmake >/dev/null || missing+=(cmake)
        command -v ninja >/dev/null || missing+=(ninja-build)
        command -v g++ >/dev/null || missing+=(g++)
        [ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
        ;;
      linux32)
        echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null || missing+=(g++-multilib)
        [ -f /usr/lib/i386-linux-gnu/libsndfile.so ] || missing+=(libsndfile1-dev:i386)  # WAV input
        ;;
      win32)
        command -v i686-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-i686)
        command -v wine >/dev/null || missing+=(wine)
        dpkg -s wine32:i386 >/dev/null 2>&1 || missing+=(wine32:i386)
        ;;
      tool)
        [ -f /usr/include/CLI/CLI.hpp ] || missing+=(libcli11-dev)
        [ -f /usr/include/sndfile.h ] || missing+=(libsndfile1-dev)
        ;;
      bench)
        [ -f /usr/include/benchmark/benchmark.h ] || missing+=(libbenchmark-dev)
        # The 32-bit benchmark build links the i386 library of the same package.
        [ -f /usr/lib/i386-linux-gnu/cmake/benchmark/benchmarkConfig.cmake ] ||
          missing+=(libbenchmark-dev:i386)
        ;;
      fuzz)
        command -v clang++ >/dev/null || missing+=(clang)
        ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
          missing+=(libclang-rt-dev)
        ;;
      memcheck)
        command -v valgrind >/dev/null || missing+=(valgrind)
        ;;
    esac
  done
  printf '%s\n' "${missing[@]}" | sort -u | grep -v '^$' || true
}

vorlanx_prerequisites() {
  local missing
  missing=$(vorlanx_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "error: this machine lacks Debian packages the build needs:" >&2
    printf '  %s\n' $missing >&2
    echo "install them as root, for example:" >&2
    if printf '%s\n' $missing | grep -q ':i386'; then
      echo "  dpkg --add-architecture i386 && apt-get update" >&2
    fi
    echo "  apt-get install -y $(echo $missing)" >&2
    return 1
  fi
  echo "== installing: $(echo $missing)"
  if printf '%s\n' $missing | grep -q ':i386'; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # shellcheck disable=SC2086
  apt-get install -y -qq $missing
  missing=$(vorlanx_missing_packages "$@")
  if [ -n "$missing" ]; then
    echo "error: still missing after installing: $(echo $missing)" >&2
    return 1
  fi
}
