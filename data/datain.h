// Reader of the data file DATA.RPS: full table, indexed table or
// varying-panel counts.
#pragma once

#include "run/fields.h"
#include "run/run_state.h"

namespace rps {

// Sets NCELL, NPAT, OBSF, NCASES (and IPAT for an indexed table).
void DATAIN(RunState& rs, LineReader& data);

}  // namespace rps
