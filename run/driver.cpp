#include "run/driver.h"
namespace rps {
int RPSE(RunState&) { return 0; }
}  // namespace rps
