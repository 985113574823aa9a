-- Creates the trial session: 48 kHz, a tempo and meter from the start, and
-- one MIDI track with the Quorvane VST3 on it. The MIDI region is added to
-- the saved session afterwards (this scripting interface cannot make one).
--
-- Read from the environment: TRIAL_SESSION_DIR, TRIAL_SESSION_NAME,
-- TRIAL_BPM, TRIAL_BEATS_PER_BAR, and optionally TRIAL_CHANGE_BEAT and
-- TRIAL_CHANGE_BPM: a step to another tempo at that beat (quarter notes
-- from the session's start).
local dir = os.getenv("TRIAL_SESSION_DIR")
local name = os.getenv("TRIAL_SESSION_NAME")
local bpm = tonumber(os.getenv("TRIAL_BPM") or "120")
local beats = tonumber(os.getenv("TRIAL_BEATS_PER_BAR") or "4")
local change_beat = tonumber(os.getenv("TRIAL_CHANGE_BEAT") or "")
local change_bpm = tonumber(os.getenv("TRIAL_CHANGE_BPM") or "")
assert(dir and name, "TRIAL_SESSION_DIR and TRIAL_SESSION_NAME must be set")

AudioEngine:set_backend("None (Dummy)", "", "")
local s = create_session(dir, name, 48000)
assert(s, "could not create the session")

local found = false
for p in ARDOUR.LuaAPI.list_plugins():iter() do
	if p.name == "Quorvane" and p.type == ARDOUR.PluginType.VST3 then found = true end
end
assert(found, "Quorvane VST3 not found: was the bundle scanned?")

local tm = Temporal.TempoMap.fetch_writable()
tm:set_tempo(Temporal.Tempo(bpm, bpm, 4), Temporal.timepos_t(0))
tm:set_meter(Temporal.Meter(beats, 4), Temporal.timepos_t(0))
if change_beat and change_bpm then
	-- A constant tempo from there on (start and end alike), not a ramp.
	tm:set_tempo(Temporal.Tempo(change_bpm, change_bpm, 4),
		Temporal.timepos_t.from_ticks(math.floor(change_beat * 1920 + 0.5)))
end
Temporal.TempoMap.update(tm)

local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
	ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, "Voice",
	ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local plugin = ARDOUR.LuaAPI.new_plugin(s, "Quorvane", ARDOUR.PluginType.VST3, "")
assert(not plugin:isnil(), "could not instantiate Quorvane")
assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "could not add the plug-in")

s:save_state("", false, false, false, false, false)
close_session()
print("session created")
