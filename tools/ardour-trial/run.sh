#!/usr/bin/env bash
# Quorvane in Ardour 7, headless: builds the VST3 and the reference renderer,
# makes a 4/4 and a 3/4 session at 120 bpm, bounces each several times and
# prints where the lines land; then sessions whose tempo steps to 160, 240,
# 80 or 120.2 bpm under a held line, and prints the level, the steps and the
# sound around the change; then sessions with tempo ramps and steps and keys
# given by beat, and prints where every line lands, which lines are silent,
# a bar early or late or sound where none is due, and how the held ones
# sound. Each session also plays its MIDI through Ardour's own synth on a
# track and master channels of its own: a bounce in which that synth is
# silent too is Ardour's silence, reported apart and bounced again. Not part
# of the test suite: it needs Ardour.
#
# usage: tools/ardour-trial/run.sh [OUT_DIR] [EXPORTS]
#   OUT_DIR  where sessions, bounces and results go (default build-ardour-trial)
#   EXPORTS  bounces per session (default 8)
# Set QO_TRIAL_SKIP_BUILD=1 to use the builds already in build/ and build-trial/,
# QO_TRIAL_BUNDLE to try another Quorvane.vst3 bundle, and QO_TRIAL_SESSIONS
# to shell patterns of the sessions to run (say "ramp-* step-*"; default all);
# the run fails when a pattern matches no session. QO_TRIAL_RETRIES bounds how
# often a bounce in which Ardour delivered no MIDI is bounced again (default 3).
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
out="$(realpath -m "${1:-$repo/build-ardour-trial}")"
exports="${2:-8}"

need=()
command -v ardour7-lua >/dev/null || need+=(ardour)
# The reference synth, ACE Reasonable Synth.
[ -e /usr/lib/lv2/reasonablesynth.lv2/manifest.ttl ] || need+=(ardour-lv2-plugins)
/usr/bin/python3 -c 'import numpy' 2>/dev/null || need+=(python3-numpy)
if ((${#need[@]})); then
    sudo_=""; [ "$(id -u)" = 0 ] || sudo_=sudo
    $sudo_ apt-get install -y "${need[@]}"
fi

if [ "${QO_TRIAL_SKIP_BUILD:-0}" != 1 ]; then
    cmake -S "$repo" -B "$repo/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$repo/build" -j3 --target Quorvane_VST3
    cmake -S "$repo/tools/ardour-trial" -B "$repo/build-trial" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$repo/build-trial" -j3 --target trial_reference
fi
bundle="${QO_TRIAL_BUNDLE:-$repo/build/Quorvane_artefacts/Release/VST3/Quorvane.vst3}"
[ -d "$bundle" ] || { echo "no VST3 bundle at $bundle" >&2; exit 1; }

# Ardour runs with a home of its own, so its settings, its plug-in cache and
# the VST3 it finds are the trial's alone.
rm -rf "$out/home"
export HOME="$out/home"
mkdir -p "$HOME/.vst3"
ln -s "$bundle" "$HOME/.vst3/Quorvane.vst3"
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$HOME/.vst3/Quorvane.vst3"

# The patterns of the sessions to run, split on blanks but not expanded: a
# bare * would otherwise turn into the names of the files wherever the
# script is started, and match no session.
set -f
# shellcheck disable=SC2206 # split, with pathname expansion off
patterns=(${QO_TRIAL_SESSIONS:-})
set +f
((${#patterns[@]})) || patterns=('*')
# The indexes of the patterns that matched a session.
matched=()

trial() {
    local name="$1" i run=0
    shift
    for i in "${!patterns[@]}"; do
        # shellcheck disable=SC2053 # the pattern is meant to match
        if [[ "$name" == ${patterns[i]} ]]; then
            matched[i]=1
            run=1
        fi
    done
    ((run)) || return 0
    local work="$out/$name"
    rm -rf "$work"
    local common=(--work "$work" --bpm 120 --exports "$exports" --timeout "${QO_TRIAL_TIMEOUT:-60}"
                  --retries "${QO_TRIAL_RETRIES:-3}"
                  --reference "$repo/build-trial/trial_reference" --cmudict "$repo/resources/cmudict.bin" "$@")
    /usr/bin/python3 "$repo/tools/ardour-trial/trial.py" session "${common[@]}"
    /usr/bin/python3 "$repo/tools/ardour-trial/trial.py" export "${common[@]}"
    /usr/bin/python3 "$repo/tools/ardour-trial/trial.py" analyse "${common[@]}" | tee "$work/report.txt"
}

for beats in 4 3; do
    trial "${beats}-4" --beats "$beats"
done
# A step in tempo in the middle of a held line (beat 6, two beats into the
# line on bar 2), the key let go at the line's end or held on into the next;
# 120.2 bpm is a step small enough for the plug-in not to take for a jump.
for bpm in 160 240 80 120.2; do
    trial "tempo-$bpm" --change "6:$bpm"
    trial "tempo-$bpm-chain" --change "6:$bpm" --chain
done
# Tempo ramps and steps with the keys given by beat (KEY:ON:OFF; key 36 is
# line 0): a held key through a ramp in 4/4 and 3/4, keys inside a rising
# ramp, keys on the bar lines after a step and after a ramp. A line is one
# bar of four quarter notes; a key still held when its line's bars are over
# goes on into the next line of the stanza.
trial ramp-120-100 --tempo 6:120:ramp --tempo 22:100 --key 36:4:19.9375
trial ramp-120-180 --tempo 8:120:ramp --tempo 40:180 --key 36:4:7.9375 --key 37:16:19.9375 --key 38:30:35.9375
trial ramp-3-4 --beats 3 --tempo 4:120:ramp --tempo 16:96 --key 36:3:14.9375
trial step-180 --tempo 38:180 --key 37:40:43.9375
trial step-180-held --tempo 38:180 --key 37:40:47.9375
trial ramp-90-60 --bpm 90 --tempo 4:90:ramp --tempo 20:60 --key 36:20:23.9375 --key 37:24:27.9375 --key 38:28:31.9375
# An export that starts inside a ramp, where the first block the plug-in
# sees is already well off the tempo Ardour reports; a 3/4 ritardando with
# keys and a held stanza on bar lines inside it; a one-bar ramp that ends
# on a keyed bar line, with a key held across it; and a ramp that ends on a
# step back to its starting tempo, so Ardour reports 120 bpm throughout.
trial ramp-120-240-start-17.25 --tempo 4:120:ramp --tempo 36:240 --start 17.25 --key 36:20:23.9375 --key 37:24:27.9375
trial ramp-120-240-start-18.5 --tempo 4:120:ramp --tempo 36:240 --start 18.5 --key 36:20:23.9375 --key 37:24:27.9375
trial ramp-3-4-140-70 --beats 3 --bpm 140 --tempo 3:140:ramp --tempo 21:70 \
    --key 37:6:9.9375 --key 36:12:23.9375 --key 38:24:27.9375 --key 39:30:33.9375
trial ramp-120-240-one-bar --tempo 8:120:ramp --tempo 12:240 --key 36:4:11.9375 --key 38:12:15.9375 --key 39:16:19.9375
trial ramp-120-180-back --tempo 8:120:ramp:180 --tempo 12:120 --key 36:12:15.9375 --key 37:16:19.9375 --key 38:20:23.9375
# A key 1/32 beat after a bar line that comes just after the export's start,
# while the plug-in has seen the host for a fraction of a second: a key's
# bar is the first bar line at or after it, so the line must wait for the
# next bar line, not play on the one the key came after. At a steady 120
# bpm (the export an eighth of a beat before bar 2), and inside a ramp from
# 120 to 240 bpm (about 165 bpm at bar 5, the export an eighth before it).
trial key-after-bar-120-start-3.875 --start 3.875 --key 36:4.03125:11.9375
trial key-after-bar-ramp-120-240-start-15.875 --tempo 4:120:ramp --tempo 36:240 --start 15.875 --key 36:16.03125:23.9375

missed=()
for i in "${!patterns[@]}"; do
    [ -n "${matched[i]:-}" ] || missed+=("${patterns[i]}")
done
if ((${#missed[@]})); then
    echo "QO_TRIAL_SESSIONS: no session matches ${missed[*]}" >&2
    exit 1
fi
