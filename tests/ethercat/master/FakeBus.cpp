/*
 * Simulates a chain of EtherCAT devices for the master's tests. Bus::process takes one Ethernet
 * frame, walks its datagrams and hands each one to every device in order. Each device either
 * touches its register memory through access or its FMMU-mapped memory through logical, and adds
 * to the datagram's working counter. Writes to some registers trigger effects in access: AL status
 * follows AL control, EEPROM commands run through eepromCommand, SM0 writes are collected as
 * mailbox messages, and SM1 reads drain replies queued on the Device. A Device's sm1Full, busyLeft
 * and lastCounter persist between frames, so the order of a test's calls matters.
 */
#include "tests/ethercat/master/FakeBus.h"

#include <algorithm>

namespace fakebus {

namespace {
// Command codes in datagram numbering order, NOP being 0 and FRMW 14; each datagram's command byte
// is compared against these directly.
enum Cmd : uint8_t { NOP, APRD, APWR, APRW, FPRD, FPWR, FPRW, BRD, BWR, BRW, LRD, LWR, LRW, ARMW, FRMW };

// The fake controller's own register list, written down apart from the master's so that a wrong
// address on either side shows as a failing test instead of being mirrored.
namespace reg {
constexpr uint16_t kStationAddress = 0x0010;
constexpr uint16_t kAlControl = 0x0120;
constexpr uint16_t kAlStatus = 0x0130;
constexpr uint16_t kEepConfig = 0x0500;
constexpr uint16_t kEepControl = 0x0502;
constexpr uint16_t kEepStatusHigh = 0x0503;  // high byte of the control/status word: busy bit 7
constexpr uint16_t kEepAddress = 0x0504;
constexpr uint16_t kEepData = 0x0508;
constexpr uint16_t kFmmu0 = 0x0600;
constexpr uint16_t kSm0Status = 0x0805;
constexpr uint16_t kSm1Activate = 0x080E;
constexpr uint16_t kSm1PdiControl = 0x080F;
}  // namespace reg
// Fields of the EEPROM control/status word at kEepControl: the command in bits 8-10, write enable
// in bit 0, and status bits that eepromCommand writes back into the same word after each command.
constexpr uint16_t kEepCommandMask = 0x0700;
constexpr uint16_t kEepRead = 0x0100;
constexpr uint16_t kEepWrite = 0x0200;
constexpr uint16_t kEepWriteEnable = 0x0001;
constexpr uint16_t kEepRead8Bytes = 0x0040;
constexpr uint16_t kEepAcknowledgeError = 0x2000;
constexpr uint16_t kEepWriteEnableError = 0x4000;

// ARMW and FRMW count as reads here, so they also sample the EEPROM busy bit in access.
bool reads(uint8_t c)
{
    return c == APRD || c == APRW || c == FPRD || c == FPRW || c == BRD || c == BRW || c == LRD || c == LRW ||
        c == FRMW || c == ARMW;
}
// Read-write commands appear in both lists, so access adds both contributions: an APRW that reads
// and writes adds 1 + 2 = 3.
bool writes(uint8_t c)
{
    return c == APWR || c == APRW || c == FPWR || c == FPRW || c == BWR || c == BRW || c == LWR || c == LRW;
}

// Runs the command just written to the control word. A read copies 4 or 8 bytes starting at byte
// word*2 of d.eeprom into the data registers, padding past the image with 0xFF. A write stores the
// two low data bytes at word*2. The control word is then replaced by the status alone, so the
// command field reads back as zero, and busyLeft is reloaded so the next polls see busy.
void eepromCommand(Device& d)
{
    uint16_t control = rd16(d.mem, reg::kEepControl);
    // Returning here leaves the command bits in the control word and busyLeft unchanged.
    if (d.mem[reg::kEepConfig] & 0x01) return;  // the PDI owns the EEPROM: ECAT commands are ignored
    uint16_t command = control & kEepCommandMask;
    uint32_t word = rd32(d.mem, reg::kEepAddress);
    // The 8-byte capability bit is reported in every status, whatever the command was.
    uint16_t status = d.eeprom8Byte ? kEepRead8Bytes : uint16_t{0};
    // Example: with unreadableFromWord 0x40, a read of word 0x40 or higher sets only the
    // acknowledge error and leaves the data registers as they were.
    if (command == kEepRead && word >= d.unreadableFromWord) {
        status |= kEepAcknowledgeError;
    } else if (command == kEepRead) {
        int bytes = d.eeprom8Byte ? 8 : 4;
        for (int i = 0; i < bytes; ++i) {
            // Word address to byte offset: word 3 reads bytes 6-9, or 6-13 in 8-byte mode.
            size_t at = word * 2 + static_cast<size_t>(i);
            d.mem[reg::kEepData + static_cast<size_t>(i)] = at < d.eeprom.size() ? d.eeprom[at] : 0xFF;
        }
    } else if (command == kEepWrite) {
        // A write without bit 0 set in the control word fails with the write-enable error. A write
        // whose second byte would fall outside the image fails as not acknowledged.
        if (!(control & kEepWriteEnable))
            status |= kEepWriteEnableError;
        else if (word * 2 + 1 >= d.eeprom.size())
            status |= kEepAcknowledgeError;
        else {
            d.eeprom[word * 2] = d.mem[reg::kEepData];
            d.eeprom[word * 2 + 1] = d.mem[reg::kEepData + 1];
        }
    }
    // The command field is cleared for every command, including ones other than read or write,
    // which leave just the status.
    wr16(d.mem, reg::kEepControl, status);
    d.busyLeft = d.eepromBusyPolls;
}

// Register access of one device; returns the working counter contribution.
int access(Device& d, uint8_t cmd, uint16_t ado, uint8_t* data, size_t len, bool broadcastRead)
{
    // A datagram reaching past the device's memory is ignored entirely: no data and no working
    // counter.
    if (static_cast<size_t>(ado) + len > d.mem.size()) return 0;
    // Moves a queued reply into SM1 first, so a read in this same datagram can see it.
    d.refresh();
    int wkc = 0;
    const uint16_t s0 = d.sm0Start(), l0 = d.sm0Length(), s1 = d.sm1Start(), l1 = d.sm1Length();
    // Tests whether [ado, ado+len) overlaps each SM window. An SM whose length is 0 counts as not
    // configured.
    bool touchesSm0 = l0 && ado < s0 + l0 && ado + len > s0;
    bool touchesSm1 = l1 && ado < s1 + l1 && ado + len > s1;
    // Every read covering byte 0x0503 samples the busy bit. It stays set for busyLeft such reads
    // after a command and then clears, so eepromBusyPolls = 2 gives busy, busy, idle.
    if (reads(cmd) && ado <= reg::kEepStatusHigh && ado + len > reg::kEepStatusHigh) {
        if (d.busyLeft > 0) {
            --d.busyLeft;
            d.mem[reg::kEepStatusHigh] |= 0x80;
        } else {
            d.mem[reg::kEepStatusHigh] &= 0x7F;
        }
    }
    if (reads(cmd)) {
        // Reading an empty SM1 leaves the frame's bytes as they were and adds nothing to the
        // working counter; that is how the master sees that no reply is there yet.
        if (touchesSm1 && !d.sm1Full) {
            // empty mailbox: not counted, data unchanged
        } else {
            for (size_t i = 0; i < len; ++i)
                data[i] = broadcastRead ? static_cast<uint8_t>(data[i] | d.mem[ado + i]) : d.mem[ado + i];
            ++wkc;
            // Only a read that reaches the SM's last byte frees the mailbox; refresh may then load
            // the next queued reply.
            if (touchesSm1 && ado + len >= static_cast<size_t>(s1 + l1)) {
                d.sm1Full = false;
                d.refresh();
            }
        }
    }
    if (writes(cmd)) {
        // Bit 3 of SM0 status means the write mailbox still holds a message. The write is dropped,
        // but the read part of an RW command has already counted.
        if (touchesSm0 && (d.mem[reg::kSm0Status] & 0x08)) return wkc;  // full: ignored, not counted
        // Saved before the copy, so a toggle of bit 1 can be detected below.
        uint8_t oldActivate = d.mem[reg::kSm1Activate];
        std::copy(data, data + len, d.mem.begin() + ado);
        // RW commands count 2 for the write, on top of the 1 already added for the read.
        wkc += (cmd == APRW || cmd == FPRW || cmd == BRW) ? 2 : 1;
        // A write to AL control shows up at once as the AL status, low nibble only, with no state
        // rules applied.
        if (ado <= reg::kAlControl && ado + len > reg::kAlControl)
            wr16(d.mem, reg::kAlStatus, d.mem[reg::kAlControl] & 0x0F);
        // Fires only when the write covers both bytes of the control word, 0x0502 and 0x0503.
        if (ado <= reg::kEepControl && ado + len > reg::kEepStatusHigh) eepromCommand(d);
        // Toggling bit 1 of SM1 activate re-posts the last reply into SM1 and marks it full. The
        // bit is then echoed in the PDI control byte as the acknowledgement.
        if (ado <= reg::kSm1Activate && ado + len > reg::kSm1Activate &&
            ((oldActivate ^ d.mem[reg::kSm1Activate]) & 0x02)) {
            d.posted = d.lastPosted;
            std::copy(d.posted.begin(), d.posted.end(), d.mem.begin() + s1);
            d.sm1Full = true;
            d.mem[reg::kSm1PdiControl] = static_cast<uint8_t>((d.mem[reg::kSm1PdiControl] & ~0x02) |
                                                              (d.mem[reg::kSm1Activate] & 0x02));
            d.refresh();
        }
        // Writing the last byte of SM0 completes a message; the whole SM window is taken,
        // including any padding after the message.
        if (touchesSm0 && ado + len >= static_cast<size_t>(s0 + l0)) {
            std::vector<uint8_t> message(d.mem.begin() + s0, d.mem.begin() + s0 + l0);
            // The counter is in bits 4-6 of header byte 5. Counter 0 is never dropped: counters 1,
            // 1 keep only the first message, while 0, 0 keep both.
            uint8_t counter = (message[5] >> 4) & 0x07;
            // A resent write carries the counter of the message before it: dropped as a duplicate.
            if (counter == 0 || counter != d.lastCounter) {
                d.lastCounter = counter;
                d.received.push_back(message);
                if (d.onMailbox) d.onMailbox(d, message);
            }
        }
    }
    return wkc;
}

// Maps a logical datagram through each of the four FMMUs whose byte 12 has bit 0 set. Each logical
// byte the FMMU covers that falls inside the datagram is read from, or written to, physical memory
// at the same offset from phys. Bit 0 of the type byte allows reads and bit 1 allows writes. Each
// direction counts once per device however many FMMUs matched, and an LRW write counts 2.
int logical(Device& d, uint8_t cmd, uint32_t address, uint8_t* data, size_t len)
{
    int wkc = 0;
    bool didRead = false, didWrite = false;
    for (int k = 0; k < 4; ++k) {
        size_t f = reg::kFmmu0 + 16 * static_cast<size_t>(k);
        if (!(d.mem[f + 12] & 1)) continue;
        uint32_t start = rd32(d.mem, f);
        uint16_t length = rd16(d.mem, f + 4);
        uint16_t phys = rd16(d.mem, f + 8);
        uint8_t type = d.mem[f + 11];
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t logicalByte = start + i;
            // Example: FMMU start 0x1000 and datagram address 0x0FFE with len 4. Only FMMU bytes 0
            // and 1 fall inside, at data offsets 2 and 3.
            if (logicalByte < address || logicalByte >= address + len) continue;
            size_t at = logicalByte - address;
            if ((type & 1) && (cmd == LRD || cmd == LRW)) {
                data[at] = d.mem[phys + i];
                didRead = true;
            }
            if ((type & 2) && (cmd == LWR || cmd == LRW)) {
                d.mem[phys + i] = data[at];
                didWrite = true;
            }
        }
    }
    if (didRead) wkc += 1;
    if (didWrite) wkc += (cmd == LRW) ? 2 : 1;
    return wkc;
}
}  // namespace

// Builds a 6-byte header plus the body. Bytes 0-1 hold the body length, byte 5 has the type in the
// low nibble and the counter from bit 4 up, and bytes 2-4 stay zero. Type 3 with counter 2 gives
// byte 5 = 0x23.
std::vector<uint8_t> mailboxMessage(uint8_t type, const std::vector<uint8_t>& body, uint8_t counter)
{
    std::vector<uint8_t> m(6 + body.size(), 0);
    wr16(m, 0, static_cast<uint16_t>(body.size()));
    m[5] = static_cast<uint8_t>(type | counter << 4);
    std::copy(body.begin(), body.end(), m.begin() + 6);
    return m;
}

// Builds a 256-byte EEPROM image. The first 0x80 bytes are zeroed and hold vendor and product at
// 0x10 and 0x14 and the mailbox offsets, lengths and protocols at 0x30-0x38. From 0x80 come a
// strings category (type 10), an SM category (type 41) of 8 bytes per entry if any entries are
// given, and an end marker 0xFFFF. Bytes after that stay 0xFF.
std::vector<uint8_t> siiImage(uint32_t vendor, uint32_t product, uint16_t mailboxOut, uint16_t mailboxIn,
                              uint16_t mailboxLength, uint16_t protocols, const std::string& name,
                              const std::vector<SmEntry>& syncManagers)
{
    std::vector<uint8_t> e(256, 0xFF);
    std::fill(e.begin(), e.begin() + 0x80, 0);
    auto put32 = [&](size_t a, uint32_t v) {
        wr16(e, a, static_cast<uint16_t>(v));
        wr16(e, a + 2, static_cast<uint16_t>(v >> 16));
    };
    put32(0x10, vendor);
    put32(0x14, product);
    put32(0x18, 1);
    wr16(e, 0x30, mailboxOut);
    wr16(e, 0x32, mailboxLength);
    wr16(e, 0x34, mailboxIn);
    wr16(e, 0x36, mailboxLength);
    wr16(e, 0x38, protocols);
    size_t at = 0x80;
    // A string count of 1, then the name prefixed by its length, padded to an even size because
    // category lengths count 16-bit words. A 5-character name gives 7 bytes, padded to 8, so the
    // length is 4 words.
    std::vector<uint8_t> strings{1, static_cast<uint8_t>(name.size())};
    append(strings, name.begin(), name.end());
    if (strings.size() % 2) strings.push_back(0);
    wr16(e, at, 10);
    wr16(e, at + 2, static_cast<uint16_t>(strings.size() / 2));
    std::copy(strings.begin(), strings.end(), e.begin() + static_cast<long>(at + 4));
    at += 4 + strings.size();
    if (!syncManagers.empty()) {
        wr16(e, at, 41);
        wr16(e, at + 2, static_cast<uint16_t>(syncManagers.size() * 4));
        at += 4;
        for (const auto& sm : syncManagers) {
            wr16(e, at, sm.start);
            wr16(e, at + 2, sm.length);
            e[at + 4] = sm.control;
            e[at + 5] = 0;
            e[at + 6] = 1;
            e[at + 7] = sm.type;
            at += 8;
        }
    }
    wr16(e, at, 0xFFFF);
    return e;
}

// Returns the frame as the chain would send it back, or nullopt if it is lost. A frame is lost
// when it is not EtherCAT, when a datagram overruns the declared length, when a device is silent,
// or on a random loss draw. Each datagram's address field and working counter are updated in
// place, and devices are visited in vector order.
std::optional<std::vector<uint8_t>> Bus::process(std::vector<uint8_t> frame)
{
    ++frames;
    if (beforeFrame) beforeFrame(frame);
    // Bytes 12-13 must carry the EtherCAT EtherType 0x88A4.
    if (frame.size() < 16 || frame[12] != 0x88 || frame[13] != 0xA4) return std::nullopt;
    // The 11-bit length in the EtherCAT header at offset 14 counts the datagram bytes that follow
    // it.
    size_t end = 16 + (rd16(frame, 14) & 0x07FF);
    size_t at = 16;
    // Each datagram is a 10-byte header, the data and a 2-byte working counter, hence 12 + len.
    while (at + 12 <= end && end <= frame.size()) {
        uint8_t cmd = frame[at];
        uint16_t adp = rd16(frame, at + 2), ado = rd16(frame, at + 4), lenField = rd16(frame, at + 6);
        size_t len = lenField & 0x07FF;
        if (at + 12 + len > end) return std::nullopt;
        uint8_t* data = &frame[at + 10];
        // Starts from the counter already in the frame, so the devices add to it.
        int wkc = rd16(frame, at + 10 + len);
        for (auto& d : devices) {
            if (d.silent) break;  // a silent device also stops the frame (it never comes back)
            switch (cmd) {
            case APRD:
            case APWR:
            case APRW:
                // Only the device that sees position 0 is addressed, and every device increments
                // the position. Example: adp 0xFFFF is ignored by the first device, becomes 0
                // there, and is answered by the second.
                if (adp == 0) wkc += access(d, cmd, ado, data, len, false);
                ++adp;
                break;
            case FPRD:
            case FPWR:
            case FPRW:
                if (adp == rd16(d.mem, reg::kStationAddress)) wkc += access(d, cmd, ado, data, len, false);
                break;
            case BRD:
            case BWR:
            case BRW:
                // Broadcast reaches every device in turn, and adp counts how many saw it.
                wkc += access(d, cmd, ado, data, len, cmd == BRD);
                ++adp;
                break;
            case LRD:
            case LWR:
            case LRW:
                wkc +=
                    logical(d, cmd, static_cast<uint32_t>(adp) | static_cast<uint32_t>(ado) << 16, data, len);
                break;
            case FRMW:
                // Only the read part is served, by the addressed device; the value is not written
                // to the other devices.
                if (adp == rd16(d.mem, reg::kStationAddress)) wkc += access(d, FPRD, ado, data, len, false);
                break;
            default: break;
            }
        }
        // A silent device loses the whole frame, even though devices before it may already have
        // changed their memory.
        for (auto& d : devices)
            if (d.silent) return std::nullopt;
        wr16(frame, at + 2, adp);
        wr16(frame, at + 10 + len, static_cast<uint16_t>(wkc));
        at += 12 + len;
        // Bit 15 of the length field says that more datagrams follow.
        if (!(lenField & 0x8000)) break;
    }
    // Sets bit 1 of the source MAC's first byte, so a returned frame differs from the one sent.
    frame[6] |= 0x02;
    // The draw comes after the devices ran, so a lost reply still leaves their side effects in
    // place. The fixed seed makes the loss pattern repeatable.
    if (lossRate > 0 && std::uniform_real_distribution<double>(0, 1)(random) < lossRate) return std::nullopt;
    return frame;
}

}  // namespace fakebus
