/*
 * Gives new song settings a default flow, which needs a non-empty preset list.
 */
#include "render/score/ScoreRequest.h"

#include "render/plan/Flows.h"

namespace qo {

SongSettings::SongSettings()
    : flow(flowPresets().front().id)
{
}

} // namespace qo
