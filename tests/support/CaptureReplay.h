// Real devices' answers from a capture, replayed to a master under test. Each datagram the master
// sends is matched with captured replies by command, address, register and length, not byte for
// byte, and answered with the captured data and working counter; replies to the same datagram are
// served in capture order, the last one repeating. Three pieces of device state make the replay
// follow a master that does things in another order than the capturing one:
// - station addresses: the master may number the devices differently; the positions its
//   station-address writes go to map its addresses onto the captured ones;
// - the EEPROM: the captured data-register reads are put together into the EEPROM content of
//   each device, one version per write the capturing master made; a read is answered from the
//   words at the address the master asked for (in whatever read size) in the version its own
//   writes reached, so a word read back after a write gets the captured read-back. The
//   control/status register answers idle (busy and acknowledge states are the capturing master's
//   timing);
// - lengths: a write with no captured twin of its length takes the working counter of a captured
//   write to the same register; a read takes its bytes from a longer captured read that holds
//   them. Bytes the capture never showed are never made up.
// - mailboxes: the captured mailbox replies of a device are handed out in capture order, each
//   once the master has written as many mailbox requests as the capturing master had before it;
//   the SM status registers say full or empty accordingly.
// A datagram the capture never answered gets working counter 0 and is recorded in unanswered();
// a capture in which no frame ever came back answers no frame.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/Pcapng.h"

namespace capture {

struct Datagram {
    uint8_t command = 0;
    uint8_t index = 0;
    uint16_t adp = 0;
    uint16_t ado = 0;
    std::vector<uint8_t> data;
    uint16_t wkc = 0;
    size_t offset = 0;  // of the datagram header in its frame
};

// The datagrams of an EtherCAT frame (EtherType 0x88A4, no VLAN tag); nothing for another frame or
// one whose datagrams run past its end.
std::optional<std::vector<Datagram>> parseEthercatFrame(const std::vector<uint8_t>& frame);
const char* commandName(uint8_t command);

class CaptureReplay {
public:
    // Pairs each captured outbound frame with the reply that came back with the same datagram
    // indices; frames that never came back are left out.
    static std::optional<CaptureReplay> load(const std::filesystem::path& path, std::string& error);
    static CaptureReplay fromFrames(const std::vector<CapturedFrame>& frames);

    // The reply to a frame the master sent (the whole frame answered, as a segment would).
    std::optional<std::vector<uint8_t>> answer(std::vector<uint8_t> frame);

    // Gives the devices whose captured identity (EEPROM words 0x0008..0x000D) matches the image's
    // the image's words for EEPROM words the capture never showed (another master reads other
    // windows of the same EEPROM). Nothing is taken from an image that disagrees with a captured
    // word of such a device; the count of devices supplemented is returned.
    size_t supplementEeprom(const std::vector<uint8_t>& image);

    // Where the master's writes differ from the capturing master's at the same step: a mailbox
    // request with other content (the mailbox counter and padding aside) or another EEPROM write.
    // The replay goes on with the captured answers, which then no longer fit what was asked.
    const std::vector<std::string>& divergences() const { return divergences_; }

    // Datagrams the capture had no reply for, described ("FPRD 0x1001:0x0130 2 bytes"), in order.
    const std::vector<std::string>& unanswered() const { return unanswered_; }
    size_t exchangesLearned() const { return exchanges_; }
    // Captured mailbox replies of a (captured) station not handed out yet, in capture order.
    size_t mailboxRepliesLeft(uint16_t station) const;
    std::vector<std::vector<uint8_t>> mailboxReplies(uint16_t station) const;

private:
    struct Key {
        uint8_t command;
        uint16_t address;  // station after translation, position, or logical address low word
        uint16_t reg;
        uint16_t length;
        uint32_t eepromWord;  // data register reads only: word address + 1, else 0
        uint32_t eepromVersion;
        auto operator<=>(const Key&) const = default;
    };
    struct Reply {
        std::vector<uint8_t> data;
        uint16_t wkc = 0;
        uint16_t adp = 0;
    };
    struct Served {
        std::vector<Reply> replies;
        size_t next = 0;
    };
    struct MailboxReply {
        std::vector<uint8_t> data;
        size_t requestsBefore = 0;
    };
    // What a device (by captured station) is doing, on the captured side or the replayed side.
    struct DeviceState {
        uint32_t eepromAddress = 0;
        uint32_t eepromVersion = 0;
        std::optional<std::pair<uint32_t, std::vector<uint8_t>>> lastEepromWrite;  // address, data
        std::vector<uint8_t> eepromData;  // last written to the data register
        size_t mailboxRequests = 0;
    };
    struct Mailbox {
        uint16_t outStart = 0, outLength = 0, inStart = 0, inLength = 0;
    };

    std::optional<Reply> closestReply(const Key& key);
    std::optional<std::vector<uint8_t>> eepromBytes(uint16_t station, const DeviceState& device,
                                                    size_t count) const;
    static Key keyFor(const Datagram& d, uint16_t address, const DeviceState* device);
    // Follows EEPROM writes; true when the datagram made a new one.
    static bool track(const Datagram& d, DeviceState& device);
    void learn(const Datagram& request, const Datagram& reply);
    void answerDatagram(Datagram& d);
    uint16_t captureStation(uint16_t masterStation) const;

    std::map<Key, Served> served_;
    std::map<uint16_t, uint16_t> capturedStationAt_;  // position (auto-increment address) -> station
    std::map<uint16_t, uint16_t> stationMap_;         // master's station -> captured station
    std::map<uint16_t, Mailbox> mailboxes_;           // captured station -> SM0/SM1
    std::map<uint16_t, std::deque<MailboxReply>> mailboxReplies_;
    std::map<uint16_t, DeviceState> capturedDevices_, replayedDevices_;
    std::map<uint16_t, uint16_t> eepromIdle_;  // station -> captured idle status
    // EEPROM bytes the captured data-register reads showed: station -> version -> byte address -> byte.
    std::map<uint16_t, std::map<uint32_t, std::map<uint32_t, uint8_t>>> eeprom_;
    std::map<uint16_t, std::vector<uint8_t>> eepromImages_;  // station -> supplementing image
    std::vector<std::string> unanswered_;
    std::vector<std::string> divergences_;
    std::map<uint16_t, std::vector<std::vector<uint8_t>>> capturedMailboxRequests_;
    std::map<uint16_t, std::vector<std::pair<uint32_t, std::vector<uint8_t>>>> capturedEepromWrites_;
    size_t exchanges_ = 0;
};

}  // namespace capture
