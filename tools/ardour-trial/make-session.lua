-- Creates the trial session: 48 kHz, a tempo and meter from the start, and
-- one MIDI track with the Quorvane VST3 on it. The MIDI region is added to
-- the saved session afterwards (this scripting interface cannot make one).
--
-- Read from the environment: TRIAL_SESSION_DIR, TRIAL_SESSION_NAME,
-- TRIAL_BPM, TRIAL_BEATS_PER_BAR, and optionally TRIAL_TEMPOS: more tempo
-- points, "BEAT:BPM" or "BEAT:BPM:ramp" separated by commas, the beat in
-- quarter notes from the session's start. A point's tempo holds up to the
-- next point; a ramped point's tempo moves from its own to the next point's.
local dir = os.getenv("TRIAL_SESSION_DIR")
local name = os.getenv("TRIAL_SESSION_NAME")
local bpm = tonumber(os.getenv("TRIAL_BPM") or "120")
local beats = tonumber(os.getenv("TRIAL_BEATS_PER_BAR") or "4")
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
-- Every point is set constant first (a Tempo whose start and end differ is
-- saved as ramped but plays constant); a ramp is then asked of the map,
-- which takes its end tempo from the next point.
local ramped = {}
for point in (os.getenv("TRIAL_TEMPOS") or ""):gmatch("[^,]+") do
	local beat, tempo, ramp = point:match("^([%d.]+):([%d.]+):?(%a*)$")
	assert(beat and (ramp == "" or ramp == "ramp"), "bad tempo point " .. point)
	local tp = tm:set_tempo(Temporal.Tempo(tonumber(tempo), tonumber(tempo), 4),
		Temporal.timepos_t.from_ticks(math.floor(tonumber(beat) * 1920 + 0.5)))
	if ramp == "ramp" then ramped[#ramped + 1] = tp end
end
for _, tp in ipairs(ramped) do
	assert(tm:set_ramped(tp, true), "the map would not ramp a tempo point")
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
