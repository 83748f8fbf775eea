#include "data/datain.h"
namespace rps {
void DATAIN(RunState&, LineReader&) {}
}  // namespace rps
