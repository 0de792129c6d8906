# Sourced by the build scripts: checks that this machine has what the build needs, installs what is
# missing when run as root (Debian, apt-get), and otherwise names exactly what is missing.
# Usage: vorlanx_prerequisites FEATURE...
#   features: native linux32 win32 tool bench fuzz memcheck tsan release format
# Installing prints one line per step; the package manager's own output goes to a log file, which
# the step names and which is shown in full only when the step fails.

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
        command -v python3 >/dev/null || missing+=(python3)  # bench/ratio_table.py
        ;;
      fuzz)
        command -v clang++ >/dev/null || missing+=(clang)
        ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
          missing+=(libclang-rt-dev)
        ;;
      memcheck)
        command -v valgrind >/dev/null || missing+=(valgrind)
        ;;
      tsan)
        echo 'int main(){}' | g++ -fsanitize=thread -x c++ - -o /dev/null 2>/dev/null || missing+=(libtsan2)
        ;;
      release)
        command -v zip >/dev/null || missing+=(zip)
        ;;
      format)
        command -v clang-format >/dev/null || missing+=(clang-format)
        command -v git >/dev/null || missing+=(git)  # the list of sources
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
  local log
  log="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/prerequisites.log"
  mkdir -p "$(dirname "$log")"
  : >"$log"
  if printf '%s\n' $missing | grep -q ':i386'; then
    vorlanx_setup_step "adding the i386 architecture" "$log" dpkg --add-architecture i386 || return 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  vorlanx_setup_step "updating the package lists" "$log" apt-get update || return 1
  # shellcheck disable=SC2086
  vorlanx_setup_step "installing $(echo $missing)" "$log" apt-get install -y $missing || return 1
  missing=$(vorlanx_missing_packages "$@")
  if [ -n "$missing" ]; then
    echo "error: still missing after installing: $(echo $missing) (the package manager's output: $log)" >&2
    return 1
  fi
}

# vorlanx_setup_step WHAT LOG COMMAND...: one line saying what is being done and, when it is done,
# how long it took; the command's output is appended to LOG and shown in full if it fails.
vorlanx_setup_step() {
  local what=$1 log=$2 start status
  shift 2
  start=$(date +%s)
  printf '== %s set-up: %s (log: %s) ... ' "$(date +%H:%M:%S)" "$what" "$log"
  echo "== $(date '+%F %T') $*" >>"$log"
  status=0
  "$@" >>"$log" 2>&1 </dev/null || status=$?
  if [ "$status" -ne 0 ]; then
    echo "failed after $(($(date +%s) - start)) s"
    echo "error: '$*' failed with status $status; its output:" >&2
    cat "$log" >&2
    return 1
  fi
  echo "done at $(date +%H:%M:%S) in $(($(date +%s) - start)) s"
}

# How many compile and test jobs the scripts run at once: VORLANX_JOBS when set (on a machine shared
# with others, say), else one per processor.
vorlanx_jobs() {
  if [ -n "${VORLANX_JOBS:-}" ]; then
    [[ "$VORLANX_JOBS" =~ ^[1-9][0-9]*$ ]] || { echo "error: VORLANX_JOBS=$VORLANX_JOBS is not a count of jobs" >&2; return 1; }
    echo "$VORLANX_JOBS"
  else
    nproc
  fi
}
