// The link thread's half of the port engine, run on every process-data answer under cycleLock:
// the port record from the status bits, the mode-change sequence, and parameter (ISDU) requests
// through their life, counted down in link cycles.
#pragma once

#include <cstdint>

#include "iolink/link/LinkState.h"
#include "iolink/link/PortStateMachine.h"

namespace iolink {

// Status update of one port from its stored status bytes (condition nibble, status flag).
void updatePortStatus(PortLink& port);
// The full bookkeeping of every port; the caller holds cycleLock.
void runPortBookkeeping(LinkState& link);
// An ISDU_RESULT answer with a valid checksum.
void storeIsduResult(LinkState& link, const uint8_t* frame);
// Decodes Direct Parameter page 1 into the port record.
void decodeIdentification(SharedPortRecord& record, const uint8_t* page);

// Builds the PROCESS_DATA request with every port's control bytes into txBuffer and clears the
// bytes it sent (they are one-shot). Once the link thread runs, the caller holds cycleLock.
void buildProcessDataCycleRequest(LinkState& link);

// Counts one WRITE_PORT_CONFIG of the port as accepted by the master.
void confirmPortConfiguration(PortLink& port);

}  // namespace iolink
