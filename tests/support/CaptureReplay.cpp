// Replay of captured EtherCAT exchanges; see CaptureReplay.h for the matching rules. The same
// tracking runs over the captured requests (to learn in which device state each reply was given)
// and over the master's requests (to find the reply for the state the master brought about).
#include "tests/support/CaptureReplay.h"

#include <algorithm>
#include <cstdio>

namespace capture {
namespace {

// Byte sizes of the frame layout that parseEthercatFrame walks: the first datagram starts 16 bytes
// in, and each datagram is a 10-byte header, its data and a 2-byte working counter.
constexpr size_t kEthernetHeaderBytes = 14;
constexpr size_t kEthercatHeaderBytes = 2;
constexpr size_t kDatagramHeaderBytes = 10;
constexpr size_t kWorkingCounterBytes = 2;
constexpr uint16_t kStationAddressRegister = 0x0010;
constexpr uint16_t kEepromControl = 0x0502;
constexpr uint16_t kEepromAddress = 0x0504;
constexpr uint16_t kEepromData = 0x0508;
constexpr uint16_t kSm0 = 0x0800, kSm1 = 0x0808;
constexpr uint16_t kSmStatusOffset = 5;
constexpr uint8_t kMailboxFull = 0x08;
// track compares the command field, masked with 0x0700, against kEepromWriteCommand; learn keeps a
// captured status as idle only when none of the busy or error bits are set.
constexpr uint16_t kEepromBusy = 0x8000, kEepromErrors = 0x7800, kEepromWriteCommand = 0x0200;

// The values count on from APRD = 1, so these numbers are the indices of commandName's table,
// whose index 0 has no enumerator here.
enum Command : uint8_t { APRD = 1, APWR, APRW, FPRD, FPWR, FPRW, BRD, BWR, BRW, LRD, LWR, LRW, ARMW, FRMW };

// Configured-address commands: adp holds a station address, which answerDatagram maps onto the
// captured station.
bool isFixed(uint8_t c)
{
    return c == FPRD || c == FPWR || c == FPRW || c == FRMW;
}
// Auto-increment commands: adp holds a position, which is looked up in capturedStationAt_.
bool isAuto(uint8_t c)
{
    return c == APRD || c == APWR || c == APRW || c == ARMW;
}
// Commands whose reply carries data from the devices (everything but the plain writes).
bool readsData(uint8_t c)
{
    return c != APWR && c != FPWR && c != BWR && c != LWR;
}
// Commands that carry data to the devices are all but the plain reads, so the read-write and
// read-modify-write commands count as both reading and writing.
bool writesData(uint8_t c)
{
    return c != APRD && c != FPRD && c != BRD && c != LRD;
}

// Little-endian; the caller must keep at + 1 inside v.
uint16_t get16(const std::vector<uint8_t>& v, size_t at)
{
    return uint16_t(v[at] | v[at + 1] << 8);
}
uint32_t get32(const std::vector<uint8_t>& v, size_t at)
{
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
// Whether the datagram's register range holds [reg, reg + bytes).
bool covers(const Datagram& d, uint16_t reg, size_t bytes)
{
    // Example: ado 0x0500 with 16 bytes reaches 0x0510, so it covers the two bytes at 0x0502 but
    // not four bytes at 0x050E.
    return d.ado <= reg && size_t(d.ado) + d.data.size() >= size_t(reg) + bytes;
}

// eepromWord is a Key's word plus one, with 0 meaning no EEPROM word, hence the subtraction before
// printing.
std::string describe(const Datagram& d, uint32_t eepromWord)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s 0x%04X:0x%04X %zu bytes", commandName(d.command), d.adp, d.ado,
                  d.data.size());
    std::string out = text;
    if (eepromWord != 0) {
        std::snprintf(text, sizeof text, " (EEPROM word 0x%04X)", unsigned(eepromWord - 1));
        out += text;
    }
    return out;
}

// Two mailbox messages alike: the same length word and the same data up to it. The counter in
// the header (each master keeps its own) and the padding after the message do not count.
bool sameMailboxMessage(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    constexpr size_t kHeaderBytes = 6;
    // The length word sits at bytes 0-1, so messages of differing declared length are never alike.
    if (a.size() < kHeaderBytes || b.size() < kHeaderBytes || get16(a, 0) != get16(b, 0)) return false;
    // The comparison stops at the shorter buffer or the declared end, whichever comes first; e.g.
    // length 10 in two 128-byte buffers compares bytes 6 to 15.
    const size_t end = std::min({a.size(), b.size(), kHeaderBytes + get16(a, 0)});
    return std::equal(a.begin() + kHeaderBytes, a.begin() + std::ptrdiff_t(end), b.begin() + kHeaderBytes);
}

}  // namespace

const char* commandName(uint8_t command)
{
    static const char* const kNames[] = {"NOP", "APRD", "APWR", "APRW", "FPRD", "FPWR", "FPRW", "BRD",
                                         "BWR", "BRW",  "LRD",  "LWR",  "LRW",  "ARMW", "FRMW"};
    // A command byte past the table gives "?" instead of reading beyond it.
    return command < std::size(kNames) ? kNames[command] : "?";
}

std::optional<std::vector<Datagram>> parseEthercatFrame(const std::vector<uint8_t>& frame)
{
    // Bytes 12 and 13 must be the EtherType itself, so a frame with a VLAN tag is refused.
    if (frame.size() < kEthernetHeaderBytes + kEthercatHeaderBytes || frame[12] != 0x88 || frame[13] != 0xA4)
        return std::nullopt;
    std::vector<Datagram> datagrams;
    size_t at = kEthernetHeaderBytes + kEthercatHeaderBytes;
    for (;;) {
        // at only moves after the bounds checks below, so it never passes frame.size() and this
        // subtraction cannot wrap.
        if (frame.size() - at < kDatagramHeaderBytes) return std::nullopt;
        Datagram d;
        d.offset = at;
        d.command = frame[at];
        d.index = frame[at + 1];
        d.adp = uint16_t(frame[at + 2] | frame[at + 3] << 8);
        d.ado = uint16_t(frame[at + 4] | frame[at + 5] << 8);
        const uint16_t lengthWord = uint16_t(frame[at + 6] | frame[at + 7] << 8);
        // The low 11 bits are the data length; the top bit, tested at the end of the loop, says
        // another datagram follows.
        const size_t length = lengthWord & 0x07FF;
        // The data and its working counter must both fit in what is left of the frame.
        if (frame.size() - at - kDatagramHeaderBytes < length + kWorkingCounterBytes) return std::nullopt;
        const auto* data = frame.data() + at + kDatagramHeaderBytes;
        d.data.assign(data, data + length);
        d.wkc = uint16_t(data[length] | data[length + 1] << 8);
        datagrams.push_back(std::move(d));
        at += kDatagramHeaderBytes + length + kWorkingCounterBytes;
        if ((lengthWord & 0x8000) == 0) break;
    }
    return datagrams;
}

std::optional<CaptureReplay> CaptureReplay::load(const std::filesystem::path& path, std::string& error)
{
    // Read errors come back through error; fromFrames itself never fails.
    auto frames = readPcapng(path, error);
    if (!frames) return std::nullopt;
    return fromFrames(*frames);
}

CaptureReplay CaptureReplay::fromFrames(const std::vector<CapturedFrame>& frames)
{
    CaptureReplay replay;
    // Outbound frames waiting for their reply, most recent last.
    std::vector<std::vector<Datagram>> pending;
    for (const auto& frame : frames) {
        auto datagrams = parseEthercatFrame(frame.bytes);
        if (!datagrams) continue;
        // Returned frames carry this bit in byte 6, the same bit answer sets on the frames it
        // hands back.
        const bool fromDevices = (frame.bytes[6] & 0x02) != 0;
        if (!fromDevices) {
            pending.push_back(std::move(*datagrams));
            continue;
        }
        auto sameDatagrams = [&](const std::vector<Datagram>& sent) {
            return sent.size() == datagrams->size() &&
                std::equal(sent.begin(), sent.end(), datagrams->begin(),
                           [](const Datagram& a, const Datagram& b) {
                               return a.index == b.index && a.command == b.command &&
                                   a.data.size() == b.data.size();
                           });
        };
        // The search goes newest first, so a resent frame with the same indices pairs with its
        // latest outbound copy. Matching uses index, command and data length only, since a reply
        // changes the data and working counter.
        auto match = std::find_if(pending.rbegin(), pending.rend(), sameDatagrams);
        if (match == pending.rend()) continue;
        const std::vector<Datagram> sent = std::move(*match);
        // std::next(match).base() is the forward iterator to the element match points at, which
        // was just moved from.
        pending.erase(std::next(match).base());
        // Datagrams are learned in frame order, so device state set by an earlier datagram applies
        // to later ones in the same frame.
        for (size_t i = 0; i < sent.size(); ++i) replay.learn(sent[i], (*datagrams)[i]);
    }
    return replay;
}

void CaptureReplay::learn(const Datagram& request, const Datagram& reply)
{
    // answer refuses every frame while this stays 0.
    ++exchanges_;
    // A successful auto-increment write of the station-address register shows which station sits
    // at that position; it is recorded before the station is resolved below, so this datagram
    // already gets it.
    if (isAuto(request.command) && writesData(request.command) &&
        covers(request, kStationAddressRegister, 2) && reply.wkc > 0)
        capturedStationAt_[request.adp] = get16(request.data, kStationAddressRegister - request.ado);
    std::optional<uint16_t> station;
    if (isFixed(request.command)) {
        station = request.adp;
    } else if (isAuto(request.command)) {
        auto at = capturedStationAt_.find(request.adp);
        if (at != capturedStationAt_.end()) station = at->second;
    }
    // Fixed commands are keyed by station; auto-increment commands keep their position as address
    // even when the station is known, and the other commands keep their adp.
    const uint16_t address = station && isFixed(request.command) ? *station : request.adp;
    // The key is built from the device state before track takes in this datagram, so an EEPROM
    // data read is keyed to the address and version in force when it was made.
    const Key key = keyFor(request, address, station ? &capturedDevices_[*station] : nullptr);
    const Reply answer{reply.data, reply.wkc, reply.adp};

    if (station && reply.wkc > 0) {
        // Mailbox sync managers as the capturing master set them up (mailbox mode in the control byte).
        Mailbox& mailbox = mailboxes_[*station];
        // Only a write whose SM control byte (offset 4) selects mailbox mode records start
        // (offsets 0-1) and length (offsets 2-3); covering 5 bytes ensures that control byte is in
        // the datagram.
        for (auto [reg, start, length] : {std::tuple{kSm0, &mailbox.outStart, &mailbox.outLength},
                                          std::tuple{kSm1, &mailbox.inStart, &mailbox.inLength}}) {
            if (request.command == FPWR && covers(request, reg, 5) &&
                (request.data[reg - request.ado + 4] & 0x03) == 0x02) {
                *start = get16(request.data, reg - request.ado);
                *length = get16(request.data, reg - request.ado + 2);
            }
        }
        // Input mailbox reads are queued with the number of mailbox requests seen before them and
        // never enter served_, so they are only handed out through the queue.
        if (request.command == FPRD && mailbox.inLength > 0 && request.ado == mailbox.inStart) {
            mailboxReplies_[*station].push_back({reply.data, capturedDevices_[*station].mailboxRequests});
            return;
        }
        // Each captured data-register read fills bytes of the EEPROM version in force; e.g. word
        // address 0x0040 with 8 data bytes fills byte addresses 0x80 to 0x87.
        if (readsData(request.command) && request.ado == kEepromData) {
            const DeviceState& device = capturedDevices_[*station];
            auto& bytes = eeprom_[*station][device.eepromVersion];
            for (size_t i = 0; i < reply.data.size(); ++i)
                bytes[device.eepromAddress * 2 + uint32_t(i)] = reply.data[i];
        }
        // Only a status with no busy or error bits is kept, so the replay later reports the last
        // idle status the capture showed.
        if (!writesData(request.command) && covers(request, kEepromControl, 2)) {
            const uint16_t status = get16(reply.data, kEepromControl - request.ado);
            if ((status & (kEepromBusy | kEepromErrors)) == 0) eepromIdle_[*station] = status;
        }
    }
    // Replies to one key pile up in capture order for closestReply to serve one after another.
    served_[key].replies.push_back(answer);
    if (station && reply.wkc > 0) {
        DeviceState& device = capturedDevices_[*station];
        // The mailbox write is counted after its reply is stored, so a reply read later in the
        // capture is tied to the requests written before it.
        if (mailboxes_[*station].outLength > 0 && request.command == FPWR &&
            request.ado == mailboxes_[*station].outStart) {
            capturedMailboxRequests_[*station].push_back(request.data);
            ++device.mailboxRequests;
        }
        // Distinct EEPROM writes are recorded in order, so each one's position equals its
        // eepromVersion - 1, which answerDatagram compares against.
        if (track(request, device)) capturedEepromWrites_[*station].push_back(*device.lastEepromWrite);
    }
}

CaptureReplay::Key CaptureReplay::keyFor(const Datagram& d, uint16_t address, const DeviceState* device)
{
    // The EEPROM fields stay 0 except for EEPROM data reads, so all other datagrams match whatever
    // the EEPROM state.
    Key key{d.command, address, d.ado, uint16_t(d.data.size()), 0, 0};
    if (device && readsData(d.command) && d.ado == kEepromData) {
        // The + 1 keeps 0 free to mean no EEPROM word; word 0 is stored as 1.
        key.eepromWord = device->eepromAddress + 1;
        key.eepromVersion = device->eepromVersion;
    }
    return key;
}

bool CaptureReplay::track(const Datagram& d, DeviceState& device)
{
    // The data register is taken first, then the address, then the control word, so one datagram
    // writing all three makes a single write with its own data and address.
    if (!writesData(d.command)) return false;
    if (covers(d, kEepromData, 2)) {
        const auto from = d.data.begin() + (kEepromData - d.ado);
        // Everything from the data register to the end of the datagram becomes the pending write
        // data.
        device.eepromData.assign(from, d.data.end());
    }
    if (covers(d, kEepromAddress, 4)) device.eepromAddress = get32(d.data, kEepromAddress - d.ado);
    // Bits 0x0700 of the control word hold the command; only the write command makes a new
    // version.
    if (covers(d, kEepromControl, 2) &&
        (get16(d.data, kEepromControl - d.ado) & 0x0700) == kEepromWriteCommand) {
        // Retries of one write (the EEPROM refuses while it is still storing the last word) are one
        // change of its content.
        std::pair write{device.eepromAddress, device.eepromData};
        // The same address and data as the previous write count as a retry, not a new version.
        if (device.lastEepromWrite != write) {
            ++device.eepromVersion;
            device.lastEepromWrite = std::move(write);
            return true;
        }
    }
    return false;
}

std::optional<CaptureReplay::Reply> CaptureReplay::closestReply(const Key& key)
{
    // Replies are served in order, then the last one repeats; next keeps counting but the min
    // clamps it. Every key in served_ holds at least one reply, since learn adds one each time it
    // inserts a key.
    auto take = [](Served& s) { return s.replies[std::min(s.next++, s.replies.size() - 1)]; };
    if (auto exact = served_.find(key); exact != served_.end()) return take(exact->second);
    // Without an exact key, served_ is scanned in key order and the first entry with the same
    // command and address that is not an EEPROM read is used.
    for (auto& [captured, s] : served_) {
        if (captured.command != key.command || captured.address != key.address || captured.eepromWord != 0)
            continue;
        // Writes only need the same register: a captured write of another length lends its working
        // counter.
        if (!readsData(key.command)) {
            if (captured.reg == key.reg) return take(s);
        } else if (captured.reg <= key.reg && captured.reg + captured.length >= key.reg + key.length) {
            Reply reply = take(s);
            const auto from = reply.data.begin() + (key.reg - captured.reg);
            reply.data.assign(from, from + key.length);
            return reply;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> CaptureReplay::eepromBytes(uint16_t station, const DeviceState& device,
                                                               size_t count) const
{
    auto versions = eeprom_.find(station);
    if (versions == eeprom_.end()) return std::nullopt;
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) {
        // The newest version at or before the master's that showed the byte.
        const uint32_t address = device.eepromAddress * 2 + uint32_t(i);
        bool known = false;
        for (auto v = versions->second.upper_bound(device.eepromVersion);
             v != versions->second.begin() && !known;) {
            --v;
            auto byte = v->second.find(address);
            if (byte != v->second.end()) {
                bytes[i] = byte->second;
                known = true;
            }
        }
        // A byte no version showed comes from the supplementing image; with neither, the whole
        // read goes unanswered.
        if (!known) {
            auto image = eepromImages_.find(station);
            if (image == eepromImages_.end() || address >= image->second.size()) return std::nullopt;
            bytes[i] = image->second[address];
        }
    }
    return bytes;
}

size_t CaptureReplay::supplementEeprom(const std::vector<uint8_t>& image)
{
    // Byte addresses 0x10 up to but not including 0x1C, i.e. words 0x08 to 0x0D.
    constexpr uint32_t kIdentityFrom = 0x08 * 2, kIdentityTo = 0x0E * 2;  // vendor, product, revision
    if (image.size() < kIdentityTo) return 0;
    size_t supplemented = 0;
    for (const auto& [station, versions] : eeprom_) {
        // Only version 0, the content before any captured write, is compared with the image.
        auto first = versions.find(0);
        if (first == versions.end()) continue;
        const auto& shown = first->second;
        bool same = true;
        // Every identity byte must have been captured and equal the image's.
        for (uint32_t a = kIdentityFrom; a < kIdentityTo && same; ++a) {
            auto byte = shown.find(a);
            same = byte != shown.end() && byte->second == image[a];
        }
        // Any other captured byte that disagrees with the image rules the device out as well.
        for (auto [address, value] : shown)
            if (address < image.size() && image[address] != value) same = false;
        if (same) {
            eepromImages_[station] = image;
            ++supplemented;
        }
    }
    return supplemented;
}

uint16_t CaptureReplay::captureStation(uint16_t masterStation) const
{
    auto at = stationMap_.find(masterStation);
    // A master station with no mapped station-address write is taken as the same number in the
    // capture.
    return at == stationMap_.end() ? masterStation : at->second;
}

size_t CaptureReplay::mailboxRepliesLeft(uint16_t station) const
{
    auto at = mailboxReplies_.find(station);
    return at == mailboxReplies_.end() ? 0 : at->second.size();
}

std::vector<std::vector<uint8_t>> CaptureReplay::mailboxReplies(uint16_t station) const
{
    std::vector<std::vector<uint8_t>> replies;
    auto at = mailboxReplies_.find(station);
    if (at != mailboxReplies_.end())
        for (const auto& reply : at->second) replies.push_back(reply.data);
    return replies;
}

void CaptureReplay::answerDatagram(Datagram& d)
{
    // The master's own station-address writes map its numbering onto the captured stations by
    // position; this happens first so the datagram's station is resolved with the new mapping.
    if (isAuto(d.command) && writesData(d.command) && covers(d, kStationAddressRegister, 2)) {
        auto at = capturedStationAt_.find(d.adp);
        if (at != capturedStationAt_.end())
            stationMap_[get16(d.data, kStationAddressRegister - d.ado)] = at->second;
    }
    std::optional<uint16_t> station;
    if (isFixed(d.command)) {
        station = captureStation(d.adp);
    } else if (isAuto(d.command)) {
        auto at = capturedStationAt_.find(d.adp);
        if (at != capturedStationAt_.end()) station = at->second;
    }
    const uint16_t address = station && isFixed(d.command) ? *station : d.adp;
    DeviceState* device = station ? &replayedDevices_[*station] : nullptr;
    const Key key = keyFor(d, address, device);
    const Mailbox* mailbox = nullptr;
    if (station) {
        auto at = mailboxes_.find(*station);
        if (at != mailboxes_.end() && at->second.inLength > 0) mailbox = &at->second;
    }
    // The queue of the resolved station, or of station 0 when none is known; operator[] creates an
    // empty queue if there is none.
    auto& queue = mailboxReplies_[station.value_or(0)];
    // A reply is due once this master has written at least as many mailbox requests as the capture
    // had before that reply.
    const bool replyReady =
        device && !queue.empty() && queue.front().requestsBefore <= device->mailboxRequests;

    if (mailbox && d.command == FPRD && d.ado == mailbox->inStart) {
        // An empty mailbox is read with working counter 0, as an ESC answers it.
        d.wkc = 0;
        if (replyReady) {
            // A due reply of another length is reported and left at the queue front, with working
            // counter 0.
            if (queue.front().data.size() != d.data.size()) {
                unanswered_.push_back(describe(d, 0) + " (mailbox reply of " +
                                      std::to_string(queue.front().data.size()) + " bytes)");
                return;
            }
            d.data = queue.front().data;
            d.wkc = 1;
            queue.pop_front();
        }
        return;
    }

    std::optional<std::vector<uint8_t>> fromEeprom;
    if (device && key.eepromWord != 0) fromEeprom = eepromBytes(*station, *device, d.data.size());
    if (fromEeprom) {
        d.data = *fromEeprom;
        d.wkc = 1;
    } else if (auto reply = key.eepromWord == 0 ? closestReply(key) : std::nullopt) {
        // Writes keep their own data; commands other than fixed ones take the adp the captured
        // reply came back with.
        if (readsData(d.command)) d.data = reply->data;
        d.wkc = reply->wkc;
        if (!isFixed(d.command)) d.adp = reply->adp;
    } else if (mailbox && !writesData(d.command) &&
               (covers(d, kSm0 + kSmStatusOffset, 1) || covers(d, kSm1 + kSmStatusOffset, 1))) {
        // Status polls the capturing master did not make in this form: the mailbox state answers.
        std::fill(d.data.begin(), d.data.end(), 0);
        d.wkc = 1;
    } else {
        d.wkc = 0;
        unanswered_.push_back(describe(d, key.eepromWord));
        return;
    }
    // Status rewriting and state tracking run only for answered datagrams of a known station.
    if (d.wkc == 0 || !station) return;

    if (mailbox && readsData(d.command)) {
        // The request has always been taken; the reply is there once the device would have given it.
        if (covers(d, kSm0 + kSmStatusOffset, 1))
            d.data[kSm0 + kSmStatusOffset - d.ado] &= uint8_t(~kMailboxFull);
        if (covers(d, kSm1 + kSmStatusOffset, 1)) {
            uint8_t& status = d.data[kSm1 + kSmStatusOffset - d.ado];
            status = replyReady ? uint8_t(status | kMailboxFull) : uint8_t(status & ~kMailboxFull);
        }
    }
    // Any read covering the control register gets the captured idle status instead of the captured
    // busy or acknowledge states.
    if (readsData(d.command) && covers(d, kEepromControl, 2)) {
        auto idle = eepromIdle_.find(*station);
        if (idle != eepromIdle_.end()) {
            d.data[kEepromControl - d.ado] = uint8_t(idle->second);
            d.data[kEepromControl - d.ado + 1] = uint8_t(idle->second >> 8);
        }
    }
    if (mailbox && d.command == FPWR && d.ado == mailbox->outStart) {
        const auto& captured = capturedMailboxRequests_[*station];
        // n counts this master's mailbox writes from 0 and indexes the captured ones.
        const size_t n = device->mailboxRequests++;
        if (n >= captured.size() || !sameMailboxMessage(captured[n], d.data))
            divergences_.push_back(
                "mailbox request " + std::to_string(n + 1) + " to " + describe(d, 0) +
                (n >= captured.size() ? ": the capture has no more" : ": other content than captured"));
    }
    if (track(d, *device)) {
        const auto& captured = capturedEepromWrites_[*station];
        // eepromVersion counts this master's distinct writes from 1, so n indexes
        // capturedEepromWrites_.
        const uint32_t n = device->eepromVersion - 1;
        if (n >= captured.size() || captured[n] != *device->lastEepromWrite) {
            char text[96];
            std::snprintf(text, sizeof text,
                          "EEPROM write %u to word 0x%04X of station 0x%04X: other than captured",
                          unsigned(n + 1), unsigned(device->lastEepromWrite->first), unsigned(*station));
            divergences_.push_back(text);
        }
    }
}

std::optional<std::vector<uint8_t>> CaptureReplay::answer(std::vector<uint8_t> frame)
{
    auto datagrams = parseEthercatFrame(frame);
    // A capture in which no frame came back (nothing on the wire, or the link down) loses every
    // frame, as that segment did.
    if (!datagrams || exchanges_ == 0) return std::nullopt;
    for (auto& d : *datagrams) {
        answerDatagram(d);
        // Every path in answerDatagram keeps d.data at the parsed length, so writing the data and
        // working counter back stays within the bytes the parse checked.
        frame[d.offset + 2] = uint8_t(d.adp);
        frame[d.offset + 3] = uint8_t(d.adp >> 8);
        std::copy(d.data.begin(), d.data.end(),
                  frame.begin() + std::ptrdiff_t(d.offset + kDatagramHeaderBytes));
        const size_t wkcAt = d.offset + kDatagramHeaderBytes + d.data.size();
        frame[wkcAt] = uint8_t(d.wkc);
        frame[wkcAt + 1] = uint8_t(d.wkc >> 8);
    }
    frame[6] = uint8_t(frame[6] | 0x02);  // as the first device marks a frame it passed on
    return frame;
}

}  // namespace capture
