// The CoE header's service numbers and the SDO command byte, named once for the SDO transfers,
// the SDO information service, the mailbox PDOs and the emergency check.
#pragma once

#include <cstdint>

namespace ecmaster {

// Service number: the top four bits of the 16-bit CoE header.
inline constexpr int kCoeServiceShift = 12;
inline constexpr uint16_t kCoeServiceEmergency = 1;
inline constexpr uint16_t kCoeServiceSdoRequest = 2;
inline constexpr uint16_t kCoeServiceSdoResponse = 3;
inline constexpr uint16_t kCoeServiceTxPdo = 4;
inline constexpr uint16_t kCoeServiceRxPdo = 5;
inline constexpr uint16_t kCoeServiceTxPdoRemote = 6;
inline constexpr uint16_t kCoeServiceSdoInfo = 8;

constexpr uint16_t coeHeader(uint16_t service)
{
    return static_cast<uint16_t>(service << kCoeServiceShift);
}

// The SDO command byte: the command specifier in the top three bits, flags below.
inline constexpr uint8_t kSdoSpecifierMask = 0xE0;
// Client (master) specifiers.
inline constexpr uint8_t kSdoDownloadSegmentRequest = 0x00;
inline constexpr uint8_t kSdoDownloadInitiateRequest = 0x20;
inline constexpr uint8_t kSdoUploadInitiateRequest = 0x40;
inline constexpr uint8_t kSdoUploadSegmentRequest = 0x60;
// Server (device) specifiers.
inline constexpr uint8_t kSdoUploadSegmentResponse = 0x00;
inline constexpr uint8_t kSdoDownloadSegmentResponse = 0x20;
inline constexpr uint8_t kSdoUploadInitiateResponse = 0x40;
inline constexpr uint8_t kSdoDownloadInitiateResponse = 0x60;
// Either side, the whole byte.
inline constexpr uint8_t kSdoAbort = 0x80;
// Initiate flags: the size is given; the data (at most 4 bytes) is in the message itself, with
// the bytes left unused in bits 2-3; the whole object is meant (complete access).
inline constexpr uint8_t kSdoSizeIndicated = 0x01;
inline constexpr uint8_t kSdoExpedited = 0x02;
inline constexpr int kSdoExpeditedUnusedShift = 2;
inline constexpr uint8_t kSdoCompleteAccess = 0x10;
// Segment flags: the last segment; the bytes of a short (7-byte) segment left unused in bits
// 1-3; the toggle, alternating from segment to segment.
inline constexpr uint8_t kSdoLastSegment = 0x01;
inline constexpr int kSdoSegmentUnusedShift = 1;
inline constexpr uint8_t kSdoToggle = 0x10;

}  // namespace ecmaster
