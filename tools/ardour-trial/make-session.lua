-- Creates the trial session: 48 kHz, a tempo and meter from the start, one
-- MIDI track ("Voice") with the Quorvane VST3 on it and one ("Reference")
-- with Ardour's own ACE Reasonable Synth, and a master bus of four channels:
-- the Voice track's two outputs go to the first two, the Reference track's
-- to the last two, so a bounce keeps the plug-in's sound and the synth's
-- apart. Both tracks play the same MIDI; a bounce in which the synth is
-- silent too is one in which Ardour delivered no MIDI. The MIDI regions are
-- added to the saved session afterwards (this scripting interface cannot
-- make one).
--
-- Read from the environment: TRIAL_SESSION_DIR, TRIAL_SESSION_NAME,
-- TRIAL_BPM, TRIAL_BEATS_PER_BAR, and optionally TRIAL_TEMPOS: more tempo
-- points, "BEAT:BPM", "BEAT:BPM:ramp" or "BEAT:BPM:ramp:END_BPM" separated
-- by commas, the beat in quarter notes from the session's start. A point's
-- tempo holds up to the next point; a ramped point's tempo moves from its
-- own to END_BPM at the next point, or to the next point's tempo.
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
-- which takes its end tempo from the next point. A ramp to another tempo
-- than the next point's is made by giving the next point that tempo while
-- the map ramps, and its own back afterwards: replacing a point's tempo
-- leaves the ramp before it as it is, and the session saves and loads so.
local points = {}
for point in (os.getenv("TRIAL_TEMPOS") or ""):gmatch("[^,]+") do
	local beat, tempo, ramp, ending = point:match("^([%d.]+):([%d.]+):?(%a*):?([%d.]*)$")
	assert(beat and (ramp == "" or ramp == "ramp") and (ending == "" or ramp == "ramp"), "bad tempo point " .. point)
	local at = Temporal.timepos_t.from_ticks(math.floor(tonumber(beat) * 1920 + 0.5))
	local tp = tm:set_tempo(Temporal.Tempo(tonumber(tempo), tonumber(tempo), 4), at)
	points[#points + 1] = {tp = tp, at = at, beat = tonumber(beat), tempo = tonumber(tempo), ramp = ramp == "ramp",
		ending = tonumber(ending)}
end
table.sort(points, function(a, b) return a.beat < b.beat end)
for i, p in ipairs(points) do
	if p.ramp then
		local following = points[i + 1]
		if p.ending then
			assert(following, "a ramp to a tempo of its own needs a point after it")
			tm:set_tempo(Temporal.Tempo(p.ending, p.ending, 4), following.at)
		end
		assert(tm:set_ramped(p.tp, true), "the map would not ramp a tempo point")
		if p.ending then
			tm:set_tempo(Temporal.Tempo(following.tempo, following.tempo, 4), following.at)
		end
	end
end
Temporal.TempoMap.update(tm)

-- Ardour connects a new track's outputs to the master bus's first inputs
-- from a thread of its own, which may run before or after the script's own
-- connections and the save: it would mix the synth into the plug-in's
-- channels, or leave a track unconnected. So it is turned off, and every
-- output is connected here.
ARDOUR.config():set_output_auto_connect(ARDOUR.AutoConnectOption.ManualConnect)

local function midi_track(name)
	local tracks = s:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
		ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, ARDOUR.PluginInfo(), nil, nil, 1, name,
		ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
	assert(tracks:size() == 1, "could not create the track " .. name)
	return tracks:front()
end

local function add_plugin(track, name, type)
	local plugin = ARDOUR.LuaAPI.new_plugin(s, name, type, "")
	assert(not plugin:isnil(), "could not instantiate " .. name)
	assert(track:add_processor_by_index(plugin, 0, nil, true) == 0, "could not add " .. name)
end

local track = midi_track("Voice")
add_plugin(track, "Quorvane", ARDOUR.PluginType.VST3)
local reference = midi_track("Reference")
add_plugin(reference, "ACE Reasonable Synth", ARDOUR.PluginType.LV2)

-- The master bus gets two more channels (its outputs follow its inputs).
-- With more than two, Ardour's panners are no longer one for one: the
-- master's mixes its channels, and a track's stereo panner raises the
-- plug-in's sound by 3 dB. So the master's and each track's panners are
-- bypassed: the plug-in's channels reach the bounce sample for sample.
local master = s:master_out()
assert(not master:isnil(), "the session is unconnected: it has no master bus")
local ins = master:input()
while ins:n_ports():n_audio() < 4 do
	assert(ins:add_port("", nil, ARDOUR.DataType("audio")) == 0, "could not add a channel to the master bus")
end
assert(master:output():n_ports():n_audio() == 4, string.format(
	"the master bus has %d outputs for its 4 inputs", master:output():n_ports():n_audio()))
master:panner_shell():set_bypassed(true)

-- A session saved unconnected bounces nothing but silence, which would read
-- as a silent plug-in (or a silent host): the script stops, without saving,
-- when a port is not connected as it should be.
local function connect(route, first)
	local outs = route:output()
	local n_out = outs:n_ports():n_audio()
	assert(n_out == 2, string.format("the session is unconnected: %s has %d audio outputs", route:name(), n_out))
	route:panner_shell():set_bypassed(true)
	outs:disconnect_all(nil)
	for i = 0, n_out - 1 do
		local port, to = outs:audio(i), ins:audio(first + i):name()
		outs:connect(port, to, nil)
		assert(port:connected_to(to), "the session is unconnected: " .. port:name() .. " would not connect to " .. to)
	end
end
connect(track, 0)
connect(reference, 2)

s:save_state("", false, false, false, false, false)
close_session()
print("session created")
