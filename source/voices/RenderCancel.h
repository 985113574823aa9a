#pragma once
// The cancellation question lives on the dsp floor so that effects, which do
// not stand on the voice engines, can ask it too.
#include "dsp/RenderCancel.h"
