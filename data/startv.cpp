#include "data/startv.h"
namespace rps {
void STARTV(RunState&, int) {}
}  // namespace rps
