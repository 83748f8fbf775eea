#include "estimation/stepit.h"
namespace rps {
void STEPIT(RunState&) {}
}  // namespace rps
