/*
 * Checks that renderCancelled() asks the question of the innermost live RenderCancelScope on the
 * calling thread, and how an empty or a throwing question is answered.
 */
#include "dsp/RenderCancel.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace qo {
namespace {

TEST(RenderCancelTest, ScopesNestAndRestoreTheQuestionTheyReplaced)
{
    EXPECT_FALSE(renderCancelled());
    const std::function<bool()> yes = [] { return true; };
    const std::function<bool()> no = [] { return false; };
    {
        RenderCancelScope outer(yes);
        EXPECT_TRUE(renderCancelled());
        {
            RenderCancelScope inner(no);
            EXPECT_FALSE(renderCancelled());
        }
        EXPECT_TRUE(renderCancelled());
        // Another thread has its own question: none.
        bool other = true;
        // The join comes before other is read, so a plain bool is enough. It starts as true so
        // that only the thread's own answer can make it false.
        std::thread([&] { other = renderCancelled(); }).join();
        EXPECT_FALSE(other);
    }
    EXPECT_FALSE(renderCancelled());
}

TEST(RenderCancelTest, AnEmptyQuestionRunsOnAndAFailingOneStops)
{
    const std::function<bool()> empty;
    {
        RenderCancelScope scope(empty);
        EXPECT_FALSE(renderCancelled());
    }
    const std::function<bool()> throws = []() -> bool { throw std::runtime_error("gone"); };
    RenderCancelScope scope(throws);
    EXPECT_TRUE(renderCancelled());
}

} // namespace
} // namespace qo
