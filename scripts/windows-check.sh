#!/usr/bin/env bash
# The plug-in is for 64-bit Windows hosts and is built and tested here on
# Linux from the same code. This checks, syntax only, that the JUCE-free core
# and the plug-in's own platform calls compile for Windows with MinGW-w64, so
# that a POSIX-only call cannot slip in unnoticed. JUCE's side is left to
# JUCE.
#
# MinGW-w64 brings a POSIX layer of its own (pthread.h, unistd.h and a few
# more) that Windows' own compiler lacks, so on top of compiling, no file of
# ours may include one of those headers where it builds for Windows.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${QO_WINDOWS_CXX:-x86_64-w64-mingw32-g++-posix}

# One file: compile it, then look at which headers our own files included.
if [ "${1:-}" = "--one" ]; then
    file=$2 shim=$3
    log=$(mktemp)
    trap 'rm -f "$log"' EXIT
    if ! "$cxx" -std=c++20 -fsyntax-only -H -Isource -idirafter "$shim" "$file" 2>"$log"; then
        grep -v '^\.' "$log" | grep -v '^Multiple include guards' >&2 || true
        exit 1
    fi
    # -H prints each header with one dot per level; a header's includer is
    # the nearest line above it with one dot less (the file itself at one).
    awk -v main="$file" '
        BEGIN {
            split("pthread.h unistd.h dirent.h dlfcn.h sys/time.h sys/mman.h sys/wait.h sys/param.h " \
                  "strings.h libgen.h sched.h semaphore.h getopt.h", names, " ")
            for (i in names) posixOnly[names[i]] = 1
        }
        /^\.+ / {
            depth = index($0, " ") - 1
            path = substr($0, depth + 2)
            stack[depth] = path
            includer = depth == 1 ? main : stack[depth - 1]
            header = path
            sub(/.*\/include\//, "", header)
            if (includer ~ /^source\// && header in posixOnly) {
                print includer ": includes <" header ">, which Windows compilers lack" > "/dev/stderr"
                failed = 1
            }
        }
        END { exit failed }
    ' "$log"
    exit
fi

if ! command -v "$cxx" >/dev/null 2>&1; then
    echo "windows-check: $cxx is missing (scripts/setup.sh installs it)" >&2
    exit 1
fi

# The core's voices include the Flite and eSpeak NG headers: those two
# folders are offered to the cross compiler, and nothing else of the Linux
# system's include folder, whose headers are not Windows'.
shim=$(mktemp -d)
trap 'rm -rf "$shim"' EXIT
for folder in flite espeak-ng; do
    if [ ! -d "/usr/include/$folder" ]; then
        echo "windows-check: /usr/include/$folder is missing (scripts/setup.sh installs it)" >&2
        exit 1
    fi
    ln -s "/usr/include/$folder" "$shim/$folder"
done

files=()
while IFS= read -r f; do files+=("$f"); done < <(
    find source/dsp source/phones source/voices source/effects source/render \
         source/plugin/playback source/editor/logic -name '*.cpp' | sort)
# The plug-in's own files that stay free of JUCE: where it was loaded from,
# and the reader of a saved state's text.
files+=(source/plugin/ModulePath.cpp source/plugin/StateText.cpp)

jobs=$(nproc 2>/dev/null || echo 2)
echo "windows-check: ${#files[@]} files with $cxx"
if ! printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -I{} bash "$0" --one {} "$shim"; then
    echo "windows-check: failed" >&2
    exit 1
fi
echo "windows-check: passed"
