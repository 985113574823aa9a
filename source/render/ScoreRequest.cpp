/*
 * Starts a song's settings on the first preset of the flow table.
 */
#include "render/ScoreRequest.h"

#include "render/Flows.h"

namespace qo {

SongSettings::SongSettings()
    : flow(flowPresets().front().id)
{
}

} // namespace qo
