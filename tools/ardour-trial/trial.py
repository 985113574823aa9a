#!/usr/bin/python3
"""Quorvane in Ardour, headless: builds a session, bounces it with
ardour7-export and measures where the lines land; or, with --change, steps
the tempo under a held key and measures the level, the steps between samples
and the sound around the change; or, with --tempo and --key, builds a map of
tempo steps and ramps with keys given by beat and measures where every keyed
and held-on line lands and how each key's lines sound.

Steps (run.sh runs them all):
  session   create the session with ardour7-lua, then add the MIDI region
  export    bounce the session to 32-bit float WAV, several times, and again
            when Ardour delivered no MIDI (the reference synth is silent too)
  analyse   compare each bounce with the takes rendered by trial_reference

Every figure is in samples at 48 kHz unless it says otherwise.
"""
import argparse
import base64
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

import numpy as np

RATE = 48000
SUPERCLOCK = 282240000  # Ardour 7's superclock ticks per second
TICKS = 1920            # Ardour's ticks per beat; also the MIDI file's resolution
BLOCK = 1024            # the export's process block
SESSION_TRIES = 3       # makings of a session, when ardour7-lua crashes

HERE = Path(__file__).resolve().parent


# ---------------------------------------------------------------------------
# The session

def beats_at_bar(bar, beats_per_bar):
    return (bar - 1) * beats_per_bar


class TempoMap:
    """Ardour 7's tempo map: tempo points at quarter-note positions, each
    holding its tempo up to the next point or, ramped, moving from its own
    tempo to the next point's linearly in quarter notes (so that time runs
    on the logarithm of the tempo). Positions are counted in Ardour's
    superclock and turned into samples the way Ardour does, rounded down.
    Each point is a dict of beat, bpm, end_bpm (the ramp's end, or bpm) and,
    when read from a saved session, sclock and omega as Ardour saved them."""

    def __init__(self, points):
        self.points = sorted((dict(p) for p in points), key=lambda p: p["beat"])
        for i, p in enumerate(self.points):
            p["pace"] = SUPERCLOCK * 60.0 / p["bpm"]  # superclocks per quarter note
            following = self.points[i + 1] if i + 1 < len(self.points) else None
            # Ardour's omega, the change of 1/pace per quarter note, as a ramp
            # linear in quarter notes from this point's tempo to its end has it.
            linear = 0.0 if following is None or p["end_bpm"] == p["bpm"] else \
                (p["end_bpm"] - p["bpm"]) / (SUPERCLOCK * 60.0) / (following["beat"] - p["beat"])
            p.setdefault("omega", linear)
            if "sclock" not in p:
                p["sclock"] = 0.0 if i == 0 else self.points[i - 1]["sclock_model_next"]
            # Where that ramp puts the next point: against the saved one, a
            # check of what Ardour's ramp is.
            p["sclock_model_next"] = None if following is None else \
                p["sclock"] + self._span(p["pace"], linear, following["beat"] - p["beat"])

    @staticmethod
    def _span(pace, omega, quarters):
        """Superclocks over `quarters` from a point of that pace and omega."""
        if omega == 0.0:
            return pace * quarters
        return np.log1p(pace * omega * quarters) / omega

    @classmethod
    def planned(cls, bpm, tempos):
        """The map asked of Ardour: `bpm` from the start, then each
        [beat, bpm, ramped, end] point, a ramp ending at the next point with
        the tempo `end`, or with the next point's tempo when `end` is None."""
        # A later point at the same beat replaces an earlier one, as in Ardour.
        at = {0.0: {"beat": 0.0, "bpm": bpm, "ramped": False, "end": None}}
        at.update({b: {"beat": b, "bpm": v, "ramped": r, "end": e} for b, v, r, e in tempos})
        points = sorted(at.values(), key=lambda p: p["beat"])
        for p, following in zip(points, points[1:] + [None]):
            p["end_bpm"] = (p["end"] or following["bpm"]) if p["ramped"] and following else p["bpm"]
        return cls(points)

    @classmethod
    def saved(cls, session_file):
        """The map as Ardour saved it in a session file."""
        root = ET.parse(session_file).getroot()
        points = []
        for tempo in root.find("TempoMap").find("Tempos"):
            whole, ticks = tempo.get("quarters").split(":")
            points.append({"beat": int(whole) + int(ticks) / TICKS, "bpm": float(tempo.get("npm")),
                           "end_bpm": float(tempo.get("enpm")), "ramped": "Ramped" in tempo.get("type"),
                           "sclock": int(tempo.get("sclock")), "omega": float(tempo.get("omega"))})
        return cls(points)

    def point_at(self, beat):
        return [p for p in self.points if p["beat"] <= beat + 1e-9][-1]

    def superclock(self, beat):
        p = self.point_at(beat)
        return p["sclock"] + self._span(p["pace"], p["omega"], beat - p["beat"])

    def sample(self, beat):
        return int(np.floor(self.superclock(beat) * RATE / SUPERCLOCK))

    def seconds(self, beat):
        return self.superclock(beat) / SUPERCLOCK

    def beat_at(self, sample):
        clock = sample * SUPERCLOCK / RATE
        p = [q for q in self.points if q["sclock"] <= clock][-1]
        d = clock - p["sclock"]
        if p["omega"] == 0.0:
            return p["beat"] + d / p["pace"]
        return p["beat"] + np.expm1(p["omega"] * d) / (p["pace"] * p["omega"])

    def tempo_at(self, beat):
        """The tempo the map plays at that beat."""
        p = self.point_at(beat)
        return SUPERCLOCK * 60.0 * (1.0 / p["pace"] + p["omega"] * (beat - p["beat"]))

    def section_tempo(self, beat):
        """The tempo of the point whose section holds the beat: its start
        tempo, for a ramp."""
        return self.point_at(beat)["bpm"]


def write_smf(path, notes):
    """A format-0 standard MIDI file; notes are (key, start beat, end beat)."""
    events = []
    for key, start, end in notes:
        events.append((round(start * TICKS), 1, bytes([0x90, key, 100])))
        events.append((round(end * TICKS), 0, bytes([0x80, key, 0])))
    events.sort()
    body = bytearray()
    now = 0
    for tick, _, data in events:
        body += varlen(tick - now) + data
        now = tick
    body += varlen(0) + b"\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, TICKS)
    path.write_bytes(header + b"MTrk" + struct.pack(">I", len(body)) + bytes(body))


def varlen(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    return bytes(reversed(out))


def add_midi_region(session_dir, name, notes, region_beats, end_seconds, start_sample=0):
    """Adds a MIDI file, a region of it on the playlist of each track (the
    Voice track's and the Reference track's, one source for both) and the
    session range, from `start_sample` (where the export starts), to a saved
    session. The file is edited as text: Ardour does not load every rewrite
    of its XML that a generic writer makes."""
    midi_dir = session_dir / "interchange" / name / "midifiles"
    midi_dir.mkdir(parents=True, exist_ok=True)
    write_smf(midi_dir / "Voice-trial.mid", notes)

    path = session_dir / f"{name}.ardour"
    text = path.read_text(encoding="utf-8")
    counter = int(re.search(r'<Session [^>]*id-counter="(\d+)"', text).group(1))
    next_id = counter + 100
    source_id, whole_id, region_id, range_id, reference_id = (str(next_id + i) for i in range(5))
    text = re.sub(r'(<Session [^>]*id-counter=")\d+"', rf'\g<1>{next_id + 10}"', text, count=1)

    def attrs(d):
        return " ".join(f'{k}="{v}"' for k, v in d.items())

    # A length is written as distance@position.
    length = f"b{round(region_beats * TICKS)}@b0"
    common = {
        "position": "b0", "length": length, "start": "b0", "sync-position": "b0",
        "ancestral-start": "b0", "ancestral-length": "b0@b0", "stretch": "1", "shift": "1",
        "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0", "automatic": "0",
        "import": "1", "external": "0", "sync-marked": "0", "left-of-split": "0",
        "right-of-split": "0", "hidden": "0", "position-locked": "0", "valid-transients": "0",
        "layering-index": "0", "type": "midi", "first-edit": "nothing",
        "source-0": source_id, "master-source-0": source_id,
    }
    source = attrs({"name": "Voice-trial.mid", "type": "midi", "flags": "", "id": source_id, "origin": "",
                    "natural-position": "a0"})
    whole = attrs(dict(common, name="Voice-trial", id=whole_id, **{"whole-file": "1"}))
    used = attrs(dict(common, name="Voice-trial.1", id=region_id, **{"whole-file": "0"}))
    reference = attrs(dict(common, name="Voice-trial.2", id=reference_id, **{"whole-file": "0"}))
    location = attrs({"id": range_id, "name": "session", "start": f"a{start_sample * (SUPERCLOCK // RATE)}",
                      "end": f"a{round(end_seconds * SUPERCLOCK)}", "flags": "IsSessionRange",
                      "locked": "0", "timestamp": "0", "cue": "0"})

    def replace_once(pattern, repl):
        nonlocal text
        text, n = re.subn(pattern, repl, text, count=1)
        if n != 1:
            raise SystemExit(f"{path}: no match for {pattern}")

    replace_once(r"<Sources/>", f"<Sources>\n    <Source {source}/>\n  </Sources>")
    replace_once(r"<Regions/>", f"<Regions>\n    <Region {whole}/>\n  </Regions>")
    replace_once(r"<Locations/>", f"<Locations>\n    <Location {location}/>\n  </Locations>")
    replace_once(r'(<Playlist [^>]*name="Voice" type="midi"[^>]*?)/>',
                 rf"\1>\n      <Region {used}/>\n    </Playlist>")
    replace_once(r'(<Playlist [^>]*name="Reference" type="midi"[^>]*?)/>',
                 rf"\1>\n      <Region {reference}/>\n    </Playlist>")
    path.write_text(text, encoding="utf-8")


# The bounce's channels: the master bus's first two carry the Voice track
# (the plug-in), the last two the Reference track (Ardour's own synth).
PLUGIN_CHANNELS = slice(0, 2)
REFERENCE_CHANNELS = slice(2, 4)
BOUNCE_CHANNELS = 4


def check_connected(session_file):
    """Fails unless every audio output of the Voice track is connected, in
    the saved session, to the master bus's first two inputs and every one of
    the Reference track's to its last two, and to nothing else: an
    unconnected track bounces nothing but silence, which would read as a
    silent plug-in or a silent host, and a synth connected to the plug-in's
    channels would sound in its place."""
    root = ET.parse(session_file).getroot()
    routes = root.find("Routes").findall("Route")

    def ports(route, direction):
        return [port for io in route.findall("IO") if io.get("direction") == direction
                for port in io.findall("Port") if port.get("type") == "audio"]
    masters = [r for r in routes if "MasterOut" in (r.find("PresentationInfo").get("flags") or "")]
    master_ins = [port.get("name") for r in masters for port in ports(r, "Input")]
    if len(master_ins) != BOUNCE_CHANNELS:
        raise SystemExit(f"{session_file}: the session is unconnected (the master bus has {len(master_ins)} "
                         f"inputs, not {BOUNCE_CHANNELS}); its bounces would not keep the two tracks apart")
    # A panner left in place mixes the master's channels or changes the
    # plug-in's level once the master has more than two.
    panned = [r.get("name") for r in routes if r.get("name") in ("Voice", "Reference") or r in masters
              if any(shell.get("bypassed") != "1" for shell in r.iter("PannerShell"))]
    if panned:
        raise SystemExit(f"{session_file}: a panner is in place on {', '.join(panned)}; the bounce would not "
                         "carry the plug-in's channels one for one")
    for track, channels in (("Voice", PLUGIN_CHANNELS), ("Reference", REFERENCE_CHANNELS)):
        own = set(master_ins[channels])
        outs = [port for r in routes if r.get("name") == track for port in ports(r, "Output")]
        loose = [port.get("name") for port in outs
                 if not {c.get("other") for c in port.findall("Connection")} & own]
        astray = [port.get("name") for port in outs
                  if {c.get("other") for c in port.findall("Connection")} - own]
        if not outs or loose or astray:
            why = f"the {track} track has no audio output" if not outs else \
                f"{', '.join(loose)} not connected to the master bus's {sorted(own)}" if loose else \
                f"{', '.join(astray)} connected elsewhere than the master bus's {sorted(own)}"
            raise SystemExit(f"{session_file}: the session is unconnected ({why}); its bounces would be silent "
                             "or mixed")


def plugin_state(session_dir, name):
    """The plug-in's saved song, read from the session's VST3 chunk."""
    root = ET.parse(session_dir / f"{name}.ardour").getroot()
    for proc in root.iter("Processor"):
        if proc.get("type") == "vst3" and proc.get("name") == "Quorvane":
            chunk = base64.b64decode(proc.find("vst3").find("chunk").text)
            at = chunk.find(b"VC2!")
            size = struct.unpack("<I", chunk[at + 4:at + 8])[0]
            return ET.fromstring(chunk[at + 8:at + 8 + size].rstrip(b"\0").decode("utf-8"))
    raise SystemExit("no Quorvane VST3 in the session")


def write_reference_settings(state, path):
    keys = ["title", "flow", "voice", "effect", "motion", "space", "feel", "gate", "note"]
    lines = [f"{k}\t{state.get(k)}" for k in keys if state.get(k) is not None]
    for line in state.iter("Line"):
        extra = set(line.attrib) - {"text"}
        if extra:
            print(f"warning: per-line settings {sorted(extra)} are not rendered by the reference", file=sys.stderr)
    path.write_text("\n".join(lines) + "\nlyrics\n" + state.get("lyrics", "") + "\n", encoding="utf-8")


def render_reference(args, work, bpm=None):
    """The song's takes rendered at `bpm` (the session's first tempo if
    none is given)."""
    bpm = args.bpm if bpm is None else bpm
    state = plugin_state(work / args.name, args.name)
    settings = work / "reference-settings.txt"
    write_reference_settings(state, settings)
    ref_dir = work / ("reference" if bpm == args.bpm else f"reference-{bpm:g}")
    ref_dir.mkdir(exist_ok=True)
    subprocess.run([str(args.reference), str(settings), str(args.cmudict), str(bpm), str(RATE), str(ref_dir)],
                   check=True)
    takes = {}
    rows = (ref_dir / "takes.tsv").read_text(encoding="utf-8").splitlines()
    head = rows[0].split("\t")
    for row in rows[1:]:
        rec = dict(zip(head, row.split("\t")))
        line, which = int(rec["line"]), rec["which"]
        samples = np.fromfile(ref_dir / f"line{line}-{which}.f32", dtype="<f4").astype(np.float64)
        takes.setdefault(line, {})[which] = {
            "start": int(rec["start"]), "first_sound": int(rec["first_sound"]),
            "pickup_steps": int(rec["pickup_steps"]), "bars": int(rec["bars"]), "samples": samples, "text": rec["text"],
            "peak": float(rec["peak"]), "next": int(rec["next"]) if "next" in rec else None,
        }
    return takes


def trial_plan(args):
    """Which key sounds at which bar: key 36 (line 0) at bar 2, key 37 at bar 4;
    with a tempo change, key 36 alone, held across the change."""
    if args.change:
        return [(36, 0, 2)]
    return [(36, 0, 2), (37, 1, 4)]


def level_gain(state):
    """The plug-in's level parameter as a gain, by the plug-in's own rule."""
    level = 0.0
    for param in state.iter("PARAM"):
        if param.get("id") == "level":
            level = float(param.get("value"))
    return 10.0 ** (level / 20.0) if level > -60.0 else 0.0


def cmd_session(args, work):
    session = work / args.name
    if session.exists():
        raise SystemExit(f"{session} exists; use a fresh --work folder")
    tempos = tempo_points(vars(args))
    env = dict(os.environ, TRIAL_SESSION_DIR=str(session), TRIAL_SESSION_NAME=args.name,
               TRIAL_BPM=str(args.bpm), TRIAL_BEATS_PER_BAR=str(args.beats),
               TRIAL_TEMPOS=",".join(f"{b}:{v}{':ramp' if r else ''}{f':{e}' if e else ''}"
                                     for b, v, r, e in tempos))
    # With a second track ardour7-lua now and then aborts while it registers
    # that track's ports ("Failed to register port"): a crash, unlike an
    # error the script reports, is tried again on a fresh folder.
    for attempt in range(1, SESSION_TRIES + 1):
        done = subprocess.run(["ardour7-lua", str(HERE / "make-session.lua")], env=env, stdout=subprocess.PIPE,
                              text=True, errors="replace")
        if done.returncode >= 0 or attempt == SESSION_TRIES:
            break
        print(f"ardour7-lua crashed (exit code {done.returncode}) making the session; making it again",
              file=sys.stderr)
        shutil.rmtree(session, ignore_errors=True)
    if done.returncode:
        said = [line for line in done.stdout.splitlines() if "Error" in line]
        raise SystemExit(f"ardour7-lua failed to make the session (exit code {done.returncode})"
                         + "".join(f"\n  {line}" for line in said))
    check_connected(session / f"{args.name}.ardour")
    tempo_map = TempoMap.planned(args.bpm, tempos)
    if args.key:
        notes = [tuple(k) for k in args.key]
        region_beats = max(end for _, _, end in notes) + args.beats
        # The export starts on Ardour's own sample for the start beat, by the
        # map it saved.
        start_sample = TempoMap.saved(session / f"{args.name}.ardour").sample(args.start)
        add_midi_region(session, args.name, notes, region_beats, tempo_map.seconds(region_beats) + 2.0,
                        start_sample)
        (work / "plan.json").write_text(json.dumps({"bpm": args.bpm, "beats": args.beats, "notes": notes,
                                                    "tempos": tempos, "keys": True, "start": args.start,
                                                    "start_sample": start_sample}))
        print(f"session: {session}")
        return
    takes = render_reference(args, work)
    notes = []
    last_end = 0.0
    for key, line, bar in trial_plan(args):
        start = beats_at_bar(bar, args.beats)
        # A key still held when its line's bars are over starts the next line
        # of the stanza; the key is let go just before that bar line, so
        # each key sounds its own line alone, or, with --chain, its line and
        # the next one (the demo's lines are one stanza).
        bars = takes[line]["take"]["bars"] + (takes[line + 1]["take"]["bars"] if args.chain else 0)
        end = beats_at_bar(bar + bars, args.beats) - 0.0625
        notes.append((key, start, end))
        last_end = max(last_end, end)
    region_beats = last_end + args.beats
    add_midi_region(session, args.name, notes, region_beats, tempo_map.seconds(region_beats) + 2.0)
    (work / "plan.json").write_text(json.dumps({"bpm": args.bpm, "beats": args.beats, "notes": notes,
                                                "change": args.change, "chain": args.chain}))
    print(f"session: {session}")


def cmd_export(args, work):
    out = work / "bounces"
    out.mkdir(exist_ok=True)
    plan = json.loads((work / "plan.json").read_text())
    tempo_map = TempoMap.saved(work / args.name / f"{args.name}.ardour")
    for i in range(args.exports):
        wav = out / f"bounce-{i:02d}.wav"
        log = out / f"bounce-{i:02d}.log"
        for attempt in range(1, args.retries + 2):
            # Ardour's export now and then crashes or never returns: each run
            # is bounded, and a failed run is recorded, not analysed.
            try:
                with open(log, "w") as f:
                    done = subprocess.run(["ardour7-export", "-b", "float", "-o", str(wav), str(work / args.name),
                                           args.name], stdout=f, stderr=subprocess.STDOUT, timeout=args.timeout)
                ok = done.returncode == 0
                why = f"exit code {done.returncode}"
            except subprocess.TimeoutExpired:
                ok, why = False, f"no end after {args.timeout} s"
            if not ok:
                wav.unlink(missing_ok=True)
                wav.with_suffix(".failed").write_text(why + "\n")
                print(f"export {i}: FAILED, {why}")
                break
            # Now and then Ardour delivers no MIDI to a bounce: the reference
            # synth is silent too. Such a bounce says nothing of the plug-in;
            # it is set aside for the report and the session bounced again.
            check = host_check(wav, plan, tempo_map)
            if not check["host_silent"]:
                print(f"export {i}: ok" + (f" (try {attempt})" if attempt > 1 else ""))
                break
            aside = out / HOST_SILENT_DIR
            aside.mkdir(exist_ok=True)
            wav.rename(aside / f"{wav.stem}-try{attempt}.wav")
            log.rename(aside / f"{log.stem}-try{attempt}.log")
            again = "bouncing again" if attempt <= args.retries else f"given up after {attempt} tries"
            print(f"export {i}: HOST SILENT, the reference synth is silent for {keys_text(check['unheard'])}: "
                  f"Ardour delivered no MIDI; {again}")


# ---------------------------------------------------------------------------
# Analysis

def read_wav(path):
    data = path.read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    at, fmt = 12, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if cid == b"fmt ":
            fmt = list(struct.unpack("<HHIIHH", body[:16]))
            if fmt[0] == 0xFFFE:  # extensible: the real tag opens the sub-format
                fmt[0] = struct.unpack("<H", body[24:26])[0]
        elif cid == b"data":
            tag, channels, rate, _, _, bits = fmt
            dtype = {32: "<f4", 64: "<f8"}[bits] if tag == 3 else {16: "<i2", 32: "<i4"}[bits]
            samples = np.frombuffer(body, dtype=dtype).astype(np.float64)
            if dtype.startswith("<i"):
                samples /= float(2 ** (bits - 1))
            return samples.reshape(-1, channels), rate
        at += 8 + size + (size & 1)
    raise SystemExit(f"{path}: no data")


def db(x):
    return 20.0 * np.log10(max(float(x), 1e-12))


HOST_SILENT_DIR = "host-silent"  # under bounces/: the bounces in which Ardour delivered no MIDI


def read_bounce(path):
    """A bounce's samples, split into the plug-in's channels and the
    reference synth's."""
    audio, rate = read_wav(path)
    if rate != RATE:
        raise SystemExit(f"{path}: {rate} Hz, expected {RATE}")
    if audio.shape[1] != BOUNCE_CHANNELS:
        raise SystemExit(f"{path}: {audio.shape[1]} channels, expected {BOUNCE_CHANNELS} (the plug-in's two and "
                         "the reference synth's two): the session predates the reference track, make it again")
    return audio[:, PLUGIN_CHANNELS], audio[:, REFERENCE_CHANNELS]


def due_notes(plan):
    """The notes that begin at or after the export's start. Ardour sends no
    key-on for a note that began before it, so neither the plug-in nor the
    reference synth hears of such a note."""
    start = plan.get("start") or 0.0
    return [tuple(n) for n in plan["notes"] if n[1] >= start - 1e-9]


def host_check(path, plan, tempo_map):
    """Whether Ardour delivered each due key to the bounce: the reference
    synth, which plays the same MIDI, sounds while the key is held. A bounce
    in which the synth is silent for any key is the host's silence, not the
    plug-in's."""
    plugin, reference = read_bounce(path)
    origin = plan.get("start_sample", 0)
    level = np.max(np.abs(reference), axis=1)
    keys = []
    for key, on, off in due_notes(plan):
        a, b = (max(tempo_map.sample(beat) - origin, 0) for beat in (on, off))
        peak = float(np.max(level[a:b])) if b > a else 0.0
        keys.append({"key": key, "on": on, "off": off, "reference_dbfs": round(db(peak), 1), "heard": peak > LOUD})
    unheard = [k for k in keys if not k["heard"]]
    return {"file": path.name, "keys": keys, "unheard": unheard, "host_silent": bool(unheard),
            "plugin_peak_dbfs": round(db(np.max(np.abs(plugin))), 1)}


def delivered(bounce, key):
    """For a line the plug-in left silent: that the reference synth heard its
    key, so the silence is the plug-in's."""
    heard = [k for k in bounce["reference"] if k["key"] == key and k["heard"]]
    return f" (the reference synth sounds key {key} at {heard[0]['reference_dbfs']} dBFS: the plug-in's silence)" \
        if heard else ""


def keys_text(keys):
    return ("key " if len(keys) == 1 else "keys ") + ", ".join(str(k["key"]) for k in keys)


def sort_bounces(work, plan, tempo_map):
    """The bounces to analyse, with what the reference synth heard in each,
    and the host's silences: the bounces set aside by the export, and any
    other in which the synth misses a key (say, from an older export)."""
    analysed, silent = [], []
    for path in sorted((work / "bounces").glob("*.wav")):
        check = host_check(path, plan, tempo_map)
        (silent if check["host_silent"] else analysed).append((path, check))
    silent += [(p, host_check(p, plan, tempo_map)) for p in sorted((work / "bounces" / HOST_SILENT_DIR).glob("*.wav"))]
    host = [dict(c, unheard=[k["key"] for k in c["unheard"]]) for _, c in silent]
    never = sorted({h["file"].removesuffix(".wav").split("-try")[0] for h in host} - {p.stem for p, _ in analysed}
                   - {p.stem for p in (work / "bounces").glob("*.failed")})
    return analysed, {"bounces": host, "never_delivered": never}


def report_host(s):
    """The host's silences, apart from the plug-in's failures."""
    h = s["host_silent"]
    if not h["bounces"]:
        print("the reference synth sounds every key in every bounce: Ardour delivered the MIDI to each")
        return
    print(f"HOST SILENT in {len(h['bounces'])} bounce{'s' if len(h['bounces']) > 1 else ''} (Ardour delivered no "
          "MIDI: the reference synth is silent too; not analysed, not a plug-in failure):")
    for b in h["bounces"]:
        print(f"  {b['file']}: reference synth silent for " + ", ".join(
            f"key {k['key']} ({k['reference_dbfs']} dBFS)" for k in b["keys"] if not k["heard"])
            + f"; the plug-in's channels peak at {b['plugin_peak_dbfs']} dBFS")
    if h["never_delivered"]:
        print(f"  host silent in every try, so not analysed at all: {', '.join(h['never_delivered'])}")


def best_fit(signal, ref, expected, reach):
    """The lag of `ref` in `signal` within expected ± reach that correlates
    best, with its normalised correlation."""
    lo = max(0, expected - reach)
    hi = min(len(signal), expected + reach + len(ref))
    seg = signal[lo:hi]
    if len(seg) < len(ref):
        return expected, 0.0
    n = 1 << int(np.ceil(np.log2(len(seg) + len(ref))))
    corr = np.fft.irfft(np.fft.rfft(seg, n) * np.conj(np.fft.rfft(ref, n)), n)[:len(seg) - len(ref) + 1]
    energy = np.concatenate(([0.0], np.cumsum(seg * seg)))
    local = energy[len(ref):] - energy[:-len(ref)]
    norm = corr / (np.sqrt(np.maximum(local, 1e-30)) * np.linalg.norm(ref) + 1e-30)
    # Near-silence is no match: there the ratio is rounding noise over noise.
    norm[local < 1e-6 * float(np.dot(ref, ref))] = 0.0
    k = int(np.argmax(norm))
    return lo + k, float(norm[k])


def first_above(x, level):
    above = np.nonzero(np.abs(x) > level)[0]
    return int(above[0]) if len(above) else 0


def placed(length, ref, at):
    out = np.zeros(length)
    a, b = max(at, 0), min(at + len(ref), length)
    if b > a:
        out[a:b] = ref[a - at:b - at]
    return out


def highpass(x, cutoff):
    spectrum = np.fft.rfft(x)
    freqs = np.fft.rfftfreq(len(x), 1.0 / RATE)
    spectrum[freqs < cutoff] = 0.0
    return np.fft.irfft(spectrum, len(x))


def boundary_levels(hf, mask, positions, half=4):
    """Peak level (dBFS) of `hf` around each position where `mask` holds."""
    peaks = [np.max(np.abs(hf[p - half:p + half + 1])) for p in positions
             if half <= p < len(hf) - half and mask[p]]
    if not peaks:
        return None
    return {"max_dbfs": round(db(max(peaks)), 1), "median_dbfs": round(db(np.median(peaks)), 1),
            "count": len(peaks)}


def analyse_bounce(wav_path, takes, plan, bpm, beats):
    audio, _ = read_bounce(wav_path)
    signal = audio[:, 0]
    spb = RATE * 60.0 / bpm
    result = {"file": wav_path.name, "peak_dbfs": round(db(np.max(np.abs(signal))), 1), "lines": []}

    fits = []
    for key, line, bar in plan:
        bar_sample = round(beats_at_bar(bar, beats) * spb)
        best = None
        for which, take in takes[line].items():
            expected = bar_sample + take["start"]
            at, score = best_fit(signal, take["samples"], expected, reach=RATE)
            if best is None or score > best[2]:
                best = (which, at, score, expected)
        which, at, score, expected = best
        take = takes[line][which]
        fits.append((line, placed(len(signal), take["samples"], at)))
        result["lines"].append({
            "line": line, "key": key, "bar": bar, "bar_sample": bar_sample, "take": which,
            "correlation": round(score, 4),
            "landing_offset": at - expected,
            "expected_first_sound": take["start"] + first_above(take["samples"], 1e-4),
        })
    model = sum(f for _, f in fits)

    for entry, (line, fit) in zip(result["lines"], fits):
        others = signal - (model - fit)
        lo = entry["bar_sample"] + min(t["first_sound"] for t in takes[line].values()) - RATE
        above = np.nonzero(np.abs(others[max(lo, 0):]) > 1e-4)[0]
        first = int(above[0]) + max(lo, 0) if len(above) else None  # both sides use the same 1e-4 threshold
        entry["first_sound"] = None if first is None else first - entry["bar_sample"]
        # Silent or not at all like its take: the line did not play.
        entry["sounded"] = entry["correlation"] > 0.5

    residual = signal - model
    span = np.nonzero(np.abs(model) > 0)[0]
    if len(span):
        a, b = span[0], span[-1] + 1
        result["residual_peak_dbfs"] = round(db(np.max(np.abs(residual[a:b]))), 1)
        result["residual_rms_dbfs"] = round(db(np.sqrt(np.mean(residual[a:b] ** 2))), 1)
        result["equal_samples"] = int(np.sum(np.abs(residual[a:b]) < 1e-5))
        result["span_samples"] = int(b - a)

    # Clicks: energy above 6 kHz at the export's block boundaries while a
    # vowel sounds, against the same points in the clean takes and against
    # the middles of the blocks.
    # Points where the takes are loud but hold next to nothing above 6 kHz:
    # vowels, where a step in the waveform stands out.
    envelope = np.sqrt(np.convolve(model ** 2, np.ones(256) / 256, mode="same"))
    hf_bounce = highpass(signal, 6000.0)
    hf_model = highpass(model, 6000.0)
    hf_envelope = np.sqrt(np.convolve(hf_model ** 2, np.ones(65) / 65, mode="same"))
    voiced = (envelope > 10 ** (-30 / 20) * max(np.max(envelope), 1e-12)) & (hf_envelope < 10 ** (-70 / 20))
    edges = np.arange(BLOCK, len(signal), BLOCK)
    result["clicks"] = {
        "bounce_at_block_edges": boundary_levels(hf_bounce, voiced, edges),
        "bounce_mid_block": boundary_levels(hf_bounce, voiced, edges + BLOCK // 2),
        "takes_at_block_edges": boundary_levels(hf_model, voiced, edges),
        "residual_at_block_edges": boundary_levels(highpass(residual, 6000.0), voiced, edges),
        "residual_mid_block": boundary_levels(highpass(residual, 6000.0), voiced, edges + BLOCK // 2),
    }
    return result


def failed_exports(work):
    return [f"{p.stem}: {p.read_text().strip()}" for p in sorted((work / "bounces").glob("*.failed"))]


def cmd_analyse(args, work):
    plan = json.loads((work / "plan.json").read_text())
    if plan.get("change"):
        return analyse_tempo(args, work, plan)
    if plan.get("keys"):
        return analyse_keys(args, work, plan)
    takes = render_reference(args, work)
    analysed, host = sort_bounces(work, plan, TempoMap.saved(work / args.name / f"{args.name}.ardour"))
    results = [dict(analyse_bounce(p, takes, trial_plan(args), plan["bpm"], plan["beats"]), reference=c["keys"])
               for p, c in analysed]
    summary = {
        "failed_exports": failed_exports(work), "host_silent": host,
        "bpm": plan["bpm"], "beats_per_bar": plan["beats"], "notes": plan["notes"],
        "takes": {str(line): {w: {"start": t["start"], "first_sound": t["first_sound"],
                                  "pickup_steps": t["pickup_steps"], "text": t["text"]}
                              for w, t in v.items()} for line, v in takes.items()},
        "bounces": results,
        "line0_silent": sum(1 for r in results if not r["lines"][0]["sounded"]),
    }
    (work / "results.json").write_text(json.dumps(summary, indent=1))
    report(summary)


# ---------------------------------------------------------------------------
# A tempo change under a held key

NEAR = (-2400, 9600)     # "near the change": 50 ms before it to 200 ms after (the plug-in's latency and a block)
AFTER = (1200, 10800)    # "after the change": 25 ms to 225 ms after it


def rms_dbfs(x):
    return round(db(np.sqrt(np.mean(x ** 2))) if len(x) else -240.0, 1)


def analyse_tempo_bounce(wav_path, renders, plan, gain):
    """Loudness, clicks and sound around the tempo change of one bounce.
    `renders` maps a tempo to the song's takes rendered at it."""
    audio, _ = read_bounce(wav_path)
    bpm, change, beats = plan["bpm"], plan["change"], plan["beats"]
    tempo_map = TempoMap.planned(bpm, tempo_points(plan))

    def at(beat):
        return round(tempo_map.seconds(beat) * RATE)

    # The one key of the plan: line 0 from its bar line `on`, let go at `off`.
    _, on, off = plan["notes"][0]
    line = 0
    lines = [line, line + 1] if plan["chain"] else [line]
    c = at(change[0])
    result = {"file": wav_path.name}

    # Loudness: no sample of the bounce above the loudest sample of any take
    # at either tempo, times the plug-in's level.
    take_peak = max(t["peak"] for takes in renders.values() for v in takes.values() for t in v.values()) * gain
    held_peak = max(t["peak"] for takes in renders.values() for n in lines for t in takes[n].values()) * gain
    bounce_peak = float(np.max(np.abs(audio)))
    result["peak"] = {"bounce_dbfs": round(db(bounce_peak), 2), "takes_dbfs": round(db(take_peak), 2),
                      "held_lines_dbfs": round(db(held_peak), 2), "ratio": round(bounce_peak / take_peak, 3)}

    # Clicks: the largest step between two samples near the change against
    # the largest elsewhere while the key sounds, and in the takes themselves.
    signal = audio[:, 0]
    step = np.abs(np.diff(signal))
    first = min(t["first_sound"] for takes in renders.values() for t in takes[line].values())
    span = (max(at(on) + first - RATE // 10, 0), min(at(off) + RATE // 10, len(step)))
    near = (c + NEAR[0], c + NEAR[1])
    elsewhere = np.concatenate((step[span[0]:near[0]], step[near[1]:span[1]]))
    take_step = max(float(np.max(np.abs(np.diff(t["samples"]))))
                    for takes in renders.values() for n in lines for t in takes[n].values())
    near_at = near[0] + int(np.argmax(step[near[0]:near[1]]))
    result["steps"] = {"near_change": round(float(step[near_at]), 4), "near_change_at_ms": round((near_at - c) / 48, 1),
                       "elsewhere": round(float(np.max(elsewhere)), 4), "takes": round(take_step, 4)}

    # The line after the change: its level, how long it sounds while the key
    # is held, and where in which take the sound comes from.
    after = signal[c + AFTER[0]:c + AFTER[1]]
    before = signal[at(on) + first:c]
    loud = np.nonzero(np.abs(signal[c:]) > 1e-3)[0]
    result["after"] = {
        "rms_dbfs": rms_dbfs(after), "rms_before_dbfs": rms_dbfs(before),
        "last_sound_ms": round(loud[-1] / 48, 1) if len(loud) else None,
        "key_off_ms": round((at(off) - c) / 48, 1),
    }
    if np.sqrt(np.mean(after ** 2)) > 1e-4:
        best = None
        for tempo, takes in renders.items():
            for which, t in takes[line].items():
                k, score = best_fit(t["samples"], after, len(t["samples"]) // 2, len(t["samples"]))
                if best is None or score > best[0]:
                    best = (score, f"{which} at {tempo:g} bpm", k + t["start"])
        # Where the beat puts the line at the new tempo: its beats since the
        # bar line times the new samples per beat.
        beat_position = (tempo_map.beat_at(c + AFTER[0]) - on) * RATE * 60.0 / change[1]
        result["after"].update(correlation=round(best[0], 3), take=best[1], take_position_ms=round(best[2] / 48, 1),
                               beat_position_ms=round(beat_position / 48, 1))

    if plan["chain"]:
        # The next line of the stanza, started by the held key on its bar
        # line after the change.
        bar_sample = at(on + renders[bpm][line]["take"]["bars"] * beats)
        best = None
        for tempo, takes in renders.items():
            for which, t in takes[line + 1].items():
                k, score = best_fit(signal, t["samples"], bar_sample + t["start"], RATE)
                if best is None or score > best[0]:
                    best = (score, f"{which} at {tempo:g} bpm", k - bar_sample - t["start"])
        result["next_line"] = {"correlation": round(best[0], 3), "take": best[1], "landing_offset": best[2],
                               "sounded": best[0] > 0.5}
    return result


def analyse_tempo(args, work, plan):
    renders = {plan["bpm"]: render_reference(args, work)}
    renders[plan["change"][1]] = render_reference(args, work, plan["change"][1])
    gain = level_gain(plugin_state(work / args.name, args.name))
    analysed, host = sort_bounces(work, plan, TempoMap.saved(work / args.name / f"{args.name}.ardour"))
    results = [dict(analyse_tempo_bounce(p, renders, plan, gain), reference=c["keys"]) for p, c in analysed]
    summary = {"failed_exports": failed_exports(work), "host_silent": host, "plan": plan, "level_gain": gain,
               "bounces": results}
    (work / "results.json").write_text(json.dumps(summary, indent=1))
    report_tempo(summary)


def report_tempo(s):
    p = s["plan"]
    key, on, off = p["notes"][0]
    print(f"\n{p['bpm']:g} bpm, {p['change'][1]:g} bpm from beat {p['change'][0]:g}; key {key} held from beat {on:g} "
          f"to {off:g}{' (into the next line)' if p['chain'] else ''}; level gain {s['level_gain']:g}")
    for r in s["bounces"]:
        pk, st, af = r["peak"], r["steps"], r["after"]
        print(f"{r['file']}: peak {pk['bounce_dbfs']} dBFS against the takes' {pk['takes_dbfs']} dBFS "
              f"(x{pk['ratio']}; the held lines' takes {pk['held_lines_dbfs']} dBFS)")
        print(f"  largest step: {st['near_change']} near the change (at {st['near_change_at_ms']:+} ms), "
              f"{st['elsewhere']} elsewhere, {st['takes']} in the takes")
        print(f"  after the change: rms {af['rms_dbfs']} dBFS (before it {af['rms_before_dbfs']} dBFS), "
              f"last sound at {af['last_sound_ms']} ms, key off at {af['key_off_ms']} ms")
        if "correlation" in af:
            print(f"  sounds like the {af['take']} (correlation {af['correlation']}) at {af['take_position_ms']} ms "
                  f"on its axis; the beat puts it at {af['beat_position_ms']} ms")
        else:
            print("  SILENT after the change" + delivered(r, key))
        if "next_line" in r:
            n = r["next_line"]
            print(f"  next line: {'sounded' if n['sounded'] else 'SILENT/WRONG'}, {n['take']} "
                  f"(correlation {n['correlation']}), landing offset {n['landing_offset']:+d} samples")
    report_host(s)
    if s["failed_exports"]:
        print(f"failed exports (not analysed): {s['failed_exports']}")


# ---------------------------------------------------------------------------
# Keys given by beat, under a map of tempo steps and ramps

KEY_BASE = 36           # the key of line 0
LINE_BEATS = 4          # a line's bar is four quarter notes, whatever the meter
KEY_LATE = 1e-4         # a key up to this many beats after a bar line starts its line there
HEAD = RATE // 2        # what places a take: its first half second of sound
REACH = RATE // 4       # how far from a bar line a line is still taken to have landed on it
EXACT = 1e-4            # a bounce sample this close to its take is the take's own
LOUD = 1e-3             # -60 dBFS: still sounding
BLOCK_PHASE = 256       # the export's blocks start 256 samples into the bounce (after the latency's pre-roll)
EDGE = 2                # "at a block edge": within this many samples of one
UNDUE = 0.9             # a line not due sounds when its take fits this closely (a line that plays fits at 1.0)


def line_plan(tempo_map, renders, notes, beats_per_bar):
    """The lines the keys should sound, by the takes the plug-in holds (those
    rendered at each section's first tempo): each key's line on the first
    bar line at or after the key; then, while the key is still held when a
    line's bars are over, the next line of the stanza on the bar line there.
    (The player starts that line's pickup a little earlier and cuts it when
    the key is let go before the bar line.)"""
    lines = []
    for key, on, off in notes:
        line = key - KEY_BASE
        beat = np.ceil((on - KEY_LATE) / beats_per_bar) * beats_per_bar
        chained = False
        while line in renders[tempo_map.section_tempo(beat)]:
            lines.append({"key": key, "line": line, "beat": float(beat), "chained": chained})
            current = renders[tempo_map.section_tempo(beat)][line]["take"]
            if current["next"] is None:
                raise SystemExit("trial_reference does not tell a line's next line: it predates this script, "
                                 "build it again (run.sh without QO_TRIAL_SKIP_BUILD)")
            next_beat = beat + current["bars"] * LINE_BEATS
            if current["next"] < 0 or off < next_beat:
                break
            line, beat, chained = current["next"], next_beat, True
    return lines


def head_of(take):
    return take["samples"][:take["first_sound"] - take["start"] + HEAD]


def land_line(signal, entry, renders, tempo_map, beats_per_bar):
    """Where a planned line sounds: the take, at whichever tempo, whose first
    half second of sound fits the bounce best near the line's bar line, near
    the bar line one or two bars later (a line that waits for the next bar)
    or near the bar line before it (a key read as on the bar line it came
    after); and how long from its first sound the bounce is that take sample
    for sample. A bar line is Ardour's own sample for it: its superclock
    rounded down. `fault` is None for a line that sounds on its own bar,
    else "silent", "early" or "late"."""
    best = None
    # On its own bar first: a tie (silence everywhere) is not a misplacement.
    for late in (0, 1, 2, -1):
        bar_beat = entry["beat"] + late * beats_per_bar
        if bar_beat < 0:
            continue
        for tempo, takes in renders.items():
            for which, take in takes[entry["line"]].items():
                expected = tempo_map.sample(bar_beat) + take["start"]
                at, score = best_fit(signal, head_of(take), expected, REACH)
                if best is None or score > best[0]:
                    best = (score, tempo, which, at, late, at - expected)
    score, tempo, which, at, late, offset = best
    take = renders[tempo][entry["line"]][which]
    out = dict(entry, take=which, tempo=tempo, correlation=round(score, 4), sounded=score > 0.5,
               bars_late=late, landed_beat=entry["beat"] + late * beats_per_bar, landing_offset=offset,
               axis_sample=at - take["start"], end_sample=at + len(take["samples"]))
    out["fault"] = "silent" if not out["sounded"] else "early" if late < 0 else "late" if late > 0 else None
    if out["sounded"]:
        first = at + take["first_sound"] - take["start"]
        ref = take["samples"][first - at:]
        seg = signal[first:first + len(ref)]
        apart = np.nonzero(np.abs(seg - ref[:len(seg)]) > EXACT)[0]
        end = first + (int(apart[0]) if len(apart) else len(seg))
        out.update(first_sound_beat=round(tempo_map.beat_at(first), 4), exact_to_beat=round(tempo_map.beat_at(end), 4),
                   exact_ms=round((end - first) / 48, 1), take_ends_beat=round(tempo_map.beat_at(at + len(take["samples"])), 4))
    return out


def undue_lines(signal, landed, renders, tempo_map, beats, start_beat):
    """Lines that sound where none of that number is due: at each of
    `beats` from the export's start on, the line whose take, at whichever
    tempo, fits the bounce best over the first half second from its bar
    line on, when it fits closely (above UNDUE) and not within a planned
    line of that number that sounds (`landed`, as land_line gives them),
    from REACH before its bar line to its take's end. The voice is the
    same in every line, so a line's start can fit the middle of another
    line's sound (by up to 0.77 in the demo's lines) or a later part of its
    own (0.81): only the line that fits best at a place counts, only above
    UNDUE, and not within its own sound. The part before the bar line is
    left out: a held key's next line starts its pickup early and is cut
    there when the key is let go before the bar line, as it should be."""
    found = []
    end_beat = tempo_map.beat_at(len(signal))
    for beat in sorted(b for b in beats if start_beat - 1e-9 <= b < end_beat):
        bar_sample = tempo_map.sample(beat)
        best = None
        for tempo, takes in renders.items():
            for line, line_takes in takes.items():
                for which, take in line_takes.items():
                    skip = max(0, -take["start"])  # the take's sample on its bar line
                    body = take["samples"][skip:skip + HEAD]
                    if not np.any(body):
                        continue
                    at, score = best_fit(signal, body, bar_sample + take["start"] + skip, REACH)
                    if best is None or score > best[0]:
                        best = (score, line, tempo, which, at - skip - take["start"])
        if best is None or best[0] <= UNDUE:
            continue
        score, line, tempo, which, axis = best
        if any(e["line"] == line and e["axis_sample"] - REACH <= axis <= e["end_sample"] for e in landed + found):
            continue
        take = renders[tempo][line][which]
        found.append({"line": line, "beat": float(beat), "take": which, "tempo": tempo,
                      "correlation": round(score, 4), "offset": axis - bar_sample, "axis_sample": axis,
                      "end_sample": axis + take["start"] + len(take["samples"])})
    return found


def undue_beats(lines, beats_per_bar, end_beat):
    """Where a line not due might start: every bar line, and, in a meter of
    other than four beats, every four quarter notes on from each keyed line
    (where a held key's next lines start)."""
    beats = set(np.arange(0.0, end_beat + beats_per_bar, beats_per_bar).tolist())
    for e in lines:
        if not e["chained"]:
            beats.update(np.arange(e["beat"], end_beat + LINE_BEATS, LINE_BEATS).tolist())
    return sorted(beats)


def key_sound(signal, key_note, window, tempo_map, take_step, origin):
    """How a key's lines sound over its window of the bounce (`signal` is
    counted from the session's start, the bounce from `origin`): when the
    sound stops against when the key is let go, and the largest step between
    neighbouring samples at the export's block edges and elsewhere."""
    key, on, off = key_note
    lo, hi = window
    loud = np.nonzero(np.abs(signal[lo:hi]) > LOUD)[0]
    step = np.abs(np.diff(signal[lo:hi]))
    # step[i] lies between samples lo + i and lo + i + 1: at an edge when a
    # block starts at one of them, give or take EDGE samples.
    phase = (np.arange(len(step)) + lo + 1 - origin - BLOCK_PHASE) % BLOCK
    edge = (phase <= EDGE) | (phase >= BLOCK - EDGE - 1)
    out = {"key": key, "on": on, "off": off, "off_sample": tempo_map.sample(off)}
    if len(loud):
        last = lo + int(loud[-1])
        out.update(last_sound_beat=round(tempo_map.beat_at(last), 4),
                   last_sound_ms=round((last - out["off_sample"]) / 48, 1), runs_on=hi - last <= 48)
    if len(step):
        at_edge = int(np.argmax(np.where(edge, step, 0.0)))
        out["steps"] = {"at_edges": round(float(step[at_edge]), 4),
                        "at_edges_beat": round(tempo_map.beat_at(lo + at_edge), 4),
                        "elsewhere": round(float(np.max(np.where(edge, 0.0, step))), 4), "takes": round(take_step, 4)}
    return out


def analyse_keys_bounce(wav_path, renders, lines, notes, tempo_map, beats_per_bar, gain, origin, start_beat):
    audio, _ = read_bounce(wav_path)
    # The bounce starts at the export's start, sample `origin` of the
    # session: silence before it puts every sample where the map has it.
    signal = np.concatenate((np.zeros(origin), audio[:, 0]))
    played = {e["line"] for e in lines}
    takes_peak = max((t["peak"] for takes in renders.values() for n in played for t in takes[n].values()),
                     default=0.0) * gain
    peak = float(np.max(np.abs(audio)))
    result = {"file": wav_path.name,
              "peak": {"bounce_dbfs": round(db(peak), 2), "takes_dbfs": round(db(takes_peak), 2),
                       "ratio": round(peak / max(takes_peak, 1e-12), 3)},
              "lines": [land_line(signal, e, renders, tempo_map, beats_per_bar) for e in lines], "keys": []}
    landed = [e for e in result["lines"] if e["sounded"]]
    result["not_due"] = undue_lines(signal, landed, renders, tempo_map,
                                    undue_beats(lines, beats_per_bar, tempo_map.beat_at(len(signal))),
                                    start_beat)

    # Each key's window: from its first line's earliest first sound to the
    # next key's, or to the end.
    def first_sound(line_entry):
        return tempo_map.sample(line_entry["beat"]) + min(
            t["first_sound"] for takes in renders.values() for t in takes[line_entry["line"]].values())
    starts = []
    for note in notes:
        own = [e for e in lines if e["key"] == note[0] and not e["chained"]]
        starts.append(first_sound(own[0]) if own else tempo_map.sample(note[1]))
    for i, note in enumerate(notes):
        later = [s for s in starts if s > starts[i]]
        window = (max(starts[i], 0), min(min(later, default=len(signal)), len(signal)))
        key_lines = {e["line"] for e in lines if e["key"] == note[0]}
        take_step = max((float(np.max(np.abs(np.diff(t["samples"])))) for takes in renders.values()
                         for n in key_lines for t in takes[n].values()), default=0.0)
        result["keys"].append(key_sound(signal, note, window, tempo_map, take_step, origin))
    return result


def analyse_keys(args, work, plan):
    session_file = work / args.name / f"{args.name}.ardour"
    tempo_map = TempoMap.saved(session_file)
    beats_per_bar = int(ET.parse(session_file).getroot().find("TempoMap").find("Meters")[0].get("divisions-per-bar"))
    # Lines are planned for the notes that begin at or after the export's
    # start alone: Ardour sends no key-on for one that began before it.
    notes = sorted(due_notes(plan), key=lambda n: n[1])
    before = sorted((tuple(n) for n in plan["notes"] if tuple(n) not in notes), key=lambda n: n[1])
    # The takes the plug-in holds are rendered at the tempo Ardour reports,
    # which in a ramp is its first tempo; a player that follows the ramp
    # may render at the tempo the map has at a line's bar line instead.
    renders = {}

    def render(tempos):
        for bpm in sorted(set(tempos) - set(renders)):
            renders[bpm] = render_reference(args, work, bpm)
    render(p["bpm"] for p in tempo_map.points)
    lines = line_plan(tempo_map, renders, notes, beats_per_bar)
    render(round(tempo_map.tempo_at(e["beat"]), 2) for e in lines)
    gain = level_gain(plugin_state(work / args.name, args.name))
    origin = plan.get("start_sample", 0)
    analysed, host = sort_bounces(work, plan, tempo_map)
    results = [dict(analyse_keys_bounce(p, renders, lines, notes, tempo_map, beats_per_bar, gain, origin,
                                        plan.get("start", 0.0)), reference=c["keys"])
               for p, c in analysed]
    saved = [{k: p[k] for k in ("beat", "bpm", "end_bpm", "ramped", "sclock", "omega", "sclock_model_next")}
             for p in tempo_map.points]
    summary = {"failed_exports": failed_exports(work), "host_silent": host, "notes_before_start": before,
               "plan": plan, "beats_per_bar": beats_per_bar,
               "level_gain": gain, "tempo_map": saved, "rendered_bpm": sorted(renders), "lines": lines,
               "bounces": results, "failures": line_failures(results)}
    (work / "results.json").write_text(json.dumps(summary, indent=1))
    report_keys(summary)


FAULTS = {"silent": "silent", "early": "a bar early", "late": "late", "not due": "not due"}


def line_failures(results):
    """Every line of every bounce that is silent, a bar early, late or not
    due, and how many of each and how many bounces have one."""
    each = [{"file": r["file"], "line": e["line"], "beat": e["beat"], "fault": e["fault"]}
            for r in results for e in r["lines"] if e["fault"]]
    each += [{"file": r["file"], "line": e["line"], "beat": e["beat"], "fault": "not due"}
             for r in results for e in r["not_due"]]
    return {"count": {f: sum(1 for x in each if x["fault"] == f) for f in FAULTS},
            "bounces": len({x["file"] for x in each}), "of_bounces": len(results), "lines": each}


def bar_of(beat, beats_per_bar):
    """'bar 3', or 'bar 3 beat 2' off the bar line (both counted from 1)."""
    bar, into = divmod(beat, beats_per_bar)
    return f"bar {int(bar) + 1}" + (f" beat {into + 1:g}" if into else "")


def report_keys(s):
    bpb = s["beats_per_bar"]
    print(f"\n{bpb} beats per bar; keys "
          + ", ".join(f"{k} from beat {a:.10g} to {b:.10g}" for k, a, b in s["plan"]["notes"])
          + f"; level gain {s['level_gain']:g}"
          + (f"; the export starts at beat {s['plan']['start']:g}, sample {s['plan']['start_sample']}"
             if s["plan"].get("start") else ""))
    points = s["tempo_map"]
    text = []
    for p, following in zip(points, points[1:] + [None]):
        tempo = f"{p['bpm']:g} to {p['end_bpm']:g} bpm, ramped (omega {p['omega']:.4e})" if p["ramped"] \
            else f"{p['bpm']:g} bpm"
        text.append(f"beat {p['beat']:g}: {tempo} at {p['sclock'] / SUPERCLOCK:.6f} s")
        if following is not None and p["ramped"]:
            text[-1] += (f", which puts beat {following['beat']:g} "
                         f"{round((following['sclock'] - p['sclock_model_next']) * RATE / SUPERCLOCK, 2) + 0.0:+.2f} samples "
                         "from where a ramp linear in quarter notes would")
    print("tempo map as saved: " + "; ".join(text))
    for k, a, b in s["notes_before_start"]:
        print(f"key {k} (beats {a:.10g} to {b:.10g}) begins before the export's start: Ardour sends no key-on "
              "for it, so no line of it is planned")
    print(f"takes rendered at {', '.join(f'{b:g}' for b in s['rendered_bpm'])} bpm")
    print("planned: " + "; ".join(f"line {e['line']} on {bar_of(e['beat'], bpb)} (beat {e['beat']:g}, "
                                  f"{'held on' if e['chained'] else 'keyed'})" for e in s["lines"]))
    for r in s["bounces"]:
        pk = r["peak"]
        print(f"{r['file']}: peak {pk['bounce_dbfs']} dBFS against the lines' takes' {pk['takes_dbfs']} dBFS "
              f"(x{pk['ratio']})")
        for e in r["lines"]:
            head = f"  line {e['line']} ({bar_of(e['beat'], bpb)}, {'held on' if e['chained'] else 'keyed'}): "
            fit = f"{e['take']} at {e['tempo']:g} bpm (correlation {e['correlation']})"
            if not e["sounded"]:
                print(head + f"SILENT (nearest: {fit}){delivered(r, e['key'])}")
                continue
            late = ", a bar EARLY" if e["bars_late"] < 0 else \
                f", {e['bars_late']} bar{'s' if e['bars_late'] > 1 else ''} LATE" if e["bars_late"] else ""
            end = "its end" if e["exact_to_beat"] == e["take_ends_beat"] else \
                f"beat {e['exact_to_beat']:g} (its take ends at beat {e['take_ends_beat']:g})"
            print(head + f"sounds on {bar_of(e['landed_beat'], bpb)}{late}, landing offset {e['landing_offset']:+d} "
                  f"samples, {fit}; its take sample for sample from its first sound at beat "
                  f"{e['first_sound_beat']:g} to {end}, {e['exact_ms']} ms")
        for e in r["not_due"]:
            print(f"  line {e['line']} on {bar_of(e['beat'], bpb)} (beat {e['beat']:g}): NOT DUE, no line "
                  f"{e['line']} is planned there; sounds as {e['take']} at {e['tempo']:g} bpm (correlation "
                  f"{e['correlation']}), offset {e['offset']:+d} samples")
        for k in r["keys"]:
            line = f"  key {k['key']} (beats {k['on']:.10g} to {k['off']:.10g}): "
            if "last_sound_beat" in k:
                line += (f"sounds to beat {k['last_sound_beat']:g}, {k['last_sound_ms']:+} ms from the key's release"
                         + (" (and on into the next key's lines)" if k["runs_on"] else ""))
            else:
                line += "silent"
            if "steps" in k and "last_sound_beat" in k:
                st = k["steps"]
                line += (f"; largest step {st['at_edges']} at a block edge (beat {st['at_edges_beat']:g}), "
                         f"{st['elsewhere']} elsewhere, {st['takes']} in the takes")
            print(line)
    report_host(s)
    f = s["failures"]
    if not f["of_bounces"]:
        print("no bounce to analyse")
    elif f["bounces"]:
        print(f"FAILED in {f['bounces']} of {f['of_bounces']} bounces: "
              + ", ".join(f"{n} line{'s' if n > 1 else ''} {FAULTS[fault]}" for fault, n in f["count"].items() if n))
    else:
        print(f"every planned line on its own bar and no line not due, in {f['of_bounces']} bounces")
    if s["failed_exports"]:
        print(f"failed exports (not analysed): {s['failed_exports']}")


def report(s):
    print(f"\n{s['bpm']} bpm, {s['beats_per_bar']} beats per bar; keys {[(n[0], round(n[1], 3)) for n in s['notes']]}")
    for line, v in s["takes"].items():
        for w, t in v.items():
            print(f"  line {line} {w}: starts {t['start']}, first sound {t['first_sound']}, "
                  f"pickup steps {t['pickup_steps']}  ({t['text']})")
    for r in s["bounces"]:
        print(f"{r['file']}: peak {r['peak_dbfs']} dBFS")
        for e in r["lines"]:
            print(f"  line {e['line']} at bar {e['bar']}: "
                  f"{'sounded' if e['sounded'] else 'SILENT/WRONG' + delivered(r, e['key'])}, "
                  f"{e['take']} take, landing offset {e['landing_offset']:+d} samples "
                  f"(correlation {e['correlation']}), first sound {e['first_sound']} vs take's "
                  f"{e['expected_first_sound']}")
        if "residual_peak_dbfs" in r:
            print(f"  bounce minus takes: peak {r['residual_peak_dbfs']} dBFS, rms {r['residual_rms_dbfs']} dBFS, "
                  f"{r['equal_samples']} of {r['span_samples']} samples within 1e-5")
        for k, v in r["clicks"].items():
            if v:
                print(f"  >6 kHz {k.replace('_', ' ')}: max {v['max_dbfs']} dBFS, median {v['median_dbfs']} dBFS "
                      f"over {v['count']} points")
    report_host(s)
    print(f"line 0 silent or wrong in {s['line0_silent']} of {len(s['bounces'])} bounces")
    if s["failed_exports"]:
        print(f"failed exports (not analysed): {s['failed_exports']}")


def tempo_change(text):
    beat, bpm = text.split(":")
    return [float(beat), float(bpm)]


def tempo_point(text):
    parts = text.split(":")
    if len(parts) not in (2, 3, 4) or parts[2:3] not in ([], ["ramp"]):
        raise argparse.ArgumentTypeError(f"{text}: expected BEAT:BPM, BEAT:BPM:ramp or BEAT:BPM:ramp:END_BPM")
    return [float(parts[0]), float(parts[1]), len(parts) > 2, float(parts[3]) if len(parts) > 3 else None]


def key_span(text):
    key, start, end = text.split(":")
    if not float(start) < float(end):
        raise argparse.ArgumentTypeError(f"{text}: the key must be let go after it is pressed")
    return [int(key), float(start), float(end)]


def tempo_points(plan):
    """The tempo points after the first of a plan (or of the arguments):
    [beat, bpm, ramped, end], a step given with --change as a constant point."""
    if plan.get("change"):
        return [[*plan["change"], False, None]]
    return plan.get("tempos") or plan.get("tempo") or []


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("step", choices=["session", "export", "analyse"])
    ap.add_argument("--work", required=True, type=Path, help="folder for the session, bounces and results")
    ap.add_argument("--name", default="trial")
    ap.add_argument("--bpm", type=float, default=120.0)
    ap.add_argument("--beats", type=int, default=4, help="beats per bar (quarter notes)")
    ap.add_argument("--change", type=tempo_change, metavar="BEAT:BPM",
                    help="a step to another tempo at that beat, under a held key")
    ap.add_argument("--chain", action="store_true", help="hold the key on into the next line of the stanza")
    ap.add_argument("--tempo", type=tempo_point, action="append", metavar="BEAT:BPM[:ramp[:END_BPM]]",
                    help="a tempo point (repeatable); ramped, the tempo moves on to END_BPM at the next point, "
                         "or to the next point's tempo")
    ap.add_argument("--key", type=key_span, action="append", metavar="KEY:START_BEAT:END_BEAT",
                    help="a key held over those beats (repeatable); replaces the keys the trial plans itself")
    ap.add_argument("--start", type=float, default=0.0, metavar="BEAT",
                    help="with --key, the beat the session range, and so the export, starts at")
    ap.add_argument("--exports", type=int, default=8)
    ap.add_argument("--timeout", type=float, default=60.0, help="seconds one export may take")
    ap.add_argument("--retries", type=int, default=3,
                    help="bounces again, at most this many times, a bounce in which Ardour delivered no MIDI")
    ap.add_argument("--reference", type=Path, required=True, help="the trial_reference program")
    ap.add_argument("--cmudict", type=Path, required=True)
    args = ap.parse_args()
    if args.tempo and not args.key:
        ap.error("--tempo needs its keys given with --key")
    if args.start and not args.key:
        ap.error("--start needs its keys given with --key")
    if args.change and (args.tempo or args.key):
        ap.error("--change stands alone: give its step as a --tempo point instead")
    args.work.mkdir(parents=True, exist_ok=True)
    {"session": cmd_session, "export": cmd_export, "analyse": cmd_analyse}[args.step](args, args.work)


if __name__ == "__main__":
    main()
