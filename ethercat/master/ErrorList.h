// The error list behind ec_iserror / ec_poperror, fed from the typed errors the layers record
// (through Context::fail). An error names the device and object of the operation the calling
// thread is in, which the `ec_*` entry points name with an ErrorSite, where the layer left them
// open.
#pragma once

#include <cstdint>
#include <optional>

#include "ethercat/master/TransferError.h"
#include "ethercat/master/ethercat.h"

namespace ecmaster {

// Records `error` for the current site: it becomes the calling thread's last transfer error
// (emergencies excepted) and, when the classic interface has an entry for it, an entry of the list.
void recordError(TransferError error);

// The classic list entry of `error` (without its time), or nothing: failures the classic
// interface only reports through a result (no frame, working counter, timeouts) have none.
std::optional<ec_errort> classicEntry(const TransferError& error);

// Names the device and object the calling thread works on until destroyed (sites nest). The
// outermost site starts a new operation: it forgets the thread's last transfer error.
class ErrorSite {
public:
    struct Place {
        uint16_t slave = 0;
        uint16_t index = 0;
        uint8_t subindex = 0;
    };
    explicit ErrorSite(Place place) : ErrorSite(place.slave, place.index, place.subindex) {}
    explicit ErrorSite(uint16_t slave, uint16_t index = 0, uint8_t subindex = 0);
    ~ErrorSite();
    ErrorSite(const ErrorSite&) = delete;
    ErrorSite& operator=(const ErrorSite&) = delete;

private:
    uint16_t slave_, index_;
    uint8_t subindex_;
    const ErrorSite* outer_;
    friend void recordError(TransferError error);
};

// Keeps the calling thread's last transfer error as it is while alive: for traffic that follows
// a failure (an abort sent to the device) and must not replace its cause.
class KeepLastError {
public:
    KeepLastError();
    ~KeepLastError();
    KeepLastError(const KeepLastError&) = delete;
    KeepLastError& operator=(const KeepLastError&) = delete;

private:
    std::optional<TransferError> kept_;
};

// Empties the list, clears EcatError and forgets the calling thread's last transfer error.
void clearErrors();

}  // namespace ecmaster
