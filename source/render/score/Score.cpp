/*
 * Looks up score lines by index; the returned pointer borrows from `lines`, never owning.
 */
#include "render/score/Score.h"

namespace qo {

const ScoreLine* LineScore::line(std::int32_t index) const noexcept
{
    if (index < 0 || static_cast<std::size_t>(index) >= lines.size())
        return nullptr;
    return &lines[static_cast<std::size_t>(index)];
}

} // namespace qo
