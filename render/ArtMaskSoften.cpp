// The radius filters of the glow and the soft shadow.
#include "render/ArtMask.h"

namespace kalvero {

void TArtMask::ApplySoftBlur(int32_t Radius) { (void)Radius; }

void TArtMask::Spread(int32_t Amount) { (void)Amount; }

}  // namespace kalvero
