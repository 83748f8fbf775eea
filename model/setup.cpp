#include "model/setup.h"
namespace rps {
void INIT(RunState&) {}
}  // namespace rps
