// The error list behind ec_iserror / ec_poperror: entries recorded by the layers (through
// Context::noteError) carry the device and object of the operation the calling thread is in,
// which the `ec_*` entry points name with an ErrorSite.
#pragma once

#include <cstdint>

namespace ecmaster {

// Appends an entry of `type` for the current site; `code` is the abort code (SDO, SDO
// information), the FoE error code, or the error code of emergencies, mailbox and packet errors.
void recordError(int type, uint32_t code);

// Names the device and object the calling thread works on until destroyed (sites nest).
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
  friend void recordError(int type, uint32_t code);
};

// Empties the list and clears EcatError.
void clearErrors();

}  // namespace ecmaster
