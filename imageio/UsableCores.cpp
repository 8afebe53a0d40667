#include "imageio/UsableCores.h"

#include "util/UsableCores.h"

namespace imageio {

int UsableCores() { return util::UsableCores(); }

} // namespace imageio
