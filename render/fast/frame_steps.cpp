/*
 * Bundles the fast point transform and polygon sort into one constant.
 */
#include "render/fast/depth_sort.h"
#include "render/fast/modes/modes.h"
#include "render/fast/transform.h"

namespace vx::fast {

// Arguments bind by position, so keep the transform first.
const FilledPasses kFastPasses{fast::TransformPoints, fast::ListAndSortPolygons};

}  // namespace vx::fast
