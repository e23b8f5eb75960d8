# Sourced by the scripts that build. configure_tree DIR [-DNAME=VALUE ...]
# [other cmake arguments] configures DIR with Ninja unless it was configured
# before with every -D value given: Ninja runs CMake again by itself when a
# CMakeLists.txt or a globbed folder changed, so a configure on every build
# would only cost seconds.
# Each command names every option its tree depends on and builds in a tree
# of its own (build/ for scripts/build and scripts/run, build-test/,
# build-tsan/ and build-fuzz/ for the tests), so no command changes the
# flags another one built with and rebuilds everything for it.

# The compiler cache lives outside the checkout; these let a fresh clone in
# another folder (as CI makes), and every tree of a clone, hit the same
# entries.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

configure_tree() {
  local dir=$1 argument name want have
  shift
  local needed=0
  [ -f "$dir/build.ninja" ] && [ -f "$dir/CMakeCache.txt" ] || needed=1
  if [ "$needed" = 0 ]; then
    for argument in "$@"; do
      case $argument in
        -D*=*)
          name=${argument#-D}
          name=${name%%=*}
          name=${name%%:*}
          want=${argument#*=}
          have=$(sed -n "s/^$name:[A-Z]*=//p" "$dir/CMakeCache.txt")
          # A compiler named by its command is cached with its whole path.
          [ "$have" = "$want" ] || [ "${have##*/}" = "$want" ] || needed=1
          ;;
      esac
    done
  fi
  [ "$needed" = 1 ] || return 0
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
}
