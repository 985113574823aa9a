/*
 * Pins the values that render requests and score records hold before anything is set, then checks
 * that a copied request owns its nested lines and that a score's line lookup refuses bad indexes.
 * Each test builds its own objects, so no state is shared and their order is free.
 */
#include "render/plan/Flows.h"
#include "render/score/Score.h"
#include "render/score/ScoreRequest.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace {

TEST(ScoreRequest, Defaults)
{
    const qo::ScoreRequest request;
    EXPECT_EQ(request.bpm, 120.0);
    EXPECT_EQ(request.sampleRate, 48000.0);
    EXPECT_TRUE(request.lyrics.empty());

    const qo::SongSettings& song = request.song;
    EXPECT_EQ(song.title, "song");
    EXPECT_TRUE(song.titleCopy.empty());
    EXPECT_EQ(song.tempo, 120.0);
    EXPECT_TRUE(song.lines.empty());
    // Ties the default to the front of the preset list, so putting another preset first fails here
    // unless the default changes too.
    EXPECT_EQ(song.flow, qo::flowPresets().front().id);
    EXPECT_EQ(song.flow, "robot8");
    EXPECT_EQ(song.voice, "formant/unit1");
    EXPECT_EQ(song.effect, "dry");
    EXPECT_EQ(song.motion, "none");
    EXPECT_EQ(song.space, "none");
    EXPECT_FALSE(song.note);
    EXPECT_FALSE(song.swing);
    EXPECT_FALSE(song.gate);
    EXPECT_EQ(song.feel, 0.0);

    const qo::SongLine line;
    EXPECT_TRUE(line.text.empty());
    EXPECT_FALSE(line.lineFlow);
    EXPECT_FALSE(line.bars);
    EXPECT_TRUE(line.locks.empty() && line.notes.empty() && line.stutters.empty() && line.holds.empty());
}

TEST(ScoreRequest, CopiesAreDeep)
{
    qo::ScoreRequest request;
    qo::SongLine line;
    line.text = "one two";
    line.lineFlow = "triplet";
    line.bars = 2;
    line.locks = {{0, -1}, {1, 4}};
    line.notes = {{2, 3}};
    line.stutters = {{1, 4}};
    line.holds = {{0, 2}};
    request.song.lines.push_back(line);
    request.song.note = 60;
    request.lyrics = "one two";

    qo::ScoreRequest copy = request;
    // Overwrites the 4 stored under key 1. A copy sharing storage with the request would now read
    // 8 and differ from the local line, which push_back copied and these edits never reach.
    request.song.lines[0].locks[1] = 8;
    request.song.lines[0].text = "changed";
    EXPECT_EQ(copy.song.lines[0], line);
    EXPECT_EQ(copy.song.note, 60);

    qo::ScoreRequest assigned;
    assigned = copy;
    EXPECT_EQ(assigned.song.lines[0], line);
    const qo::ScoreRequest moved = std::move(assigned);
    EXPECT_EQ(moved.song.lines[0], line);
}

TEST(Score, RecordDefaults)
{
    const qo::LineScore score;
    EXPECT_EQ(score.bpm, 120.0);
    EXPECT_EQ(score.sampleRate, 48000.0);
    EXPECT_EQ(score.gain, 1.0f);
    // Published scores are numbered from 1, so 0 marks one no store has taken.
    EXPECT_EQ(score.serial, 0u);
    EXPECT_TRUE(score.lines.empty() && score.keySpans.empty());

    const qo::LineTake take;
    EXPECT_EQ(take.bars, 1);
    EXPECT_EQ(take.slotsPerBar, 16);
    EXPECT_EQ(take.gate, 0.85);
    EXPECT_TRUE(take.nextPrimary);
    EXPECT_EQ(take.peak, 0.0f);

    const qo::ScoreLine line;
    // As an index, -1 makes the lookup tested below return null.
    EXPECT_EQ(line.next, -1);

    const qo::SungSyllable syllable;
    // Start lies above end, so a minimum over starts and a maximum over ends take the first
    // phone's values unchanged: 100 to 200 gives exactly 100 and 200.
    EXPECT_EQ(syllable.start, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(syllable.end, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(syllable.vowelStart, 0);
}

TEST(Score, LineLookupIsBoundsChecked)
{
    qo::LineScore score;
    EXPECT_EQ(score.line(0), nullptr);
    score.lines.resize(3);
    score.lines[2].text = "last";
    EXPECT_EQ(score.line(-1), nullptr);
    // Three lines make 2 the last valid index; 3 is the first past the end.
    EXPECT_EQ(score.line(3), nullptr);
    EXPECT_EQ(score.line(std::numeric_limits<std::int32_t>::min()), nullptr);
    ASSERT_NE(score.line(2), nullptr);
    EXPECT_EQ(score.line(2)->text, "last");
    // The result points into the vector itself, so growing lines can leave it dangling.
    EXPECT_EQ(score.line(0), &score.lines[0]);
}

} // namespace
