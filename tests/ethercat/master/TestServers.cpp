/*
 * Answers mailbox requests posted to a fake Device with CoE and FoE replies built byte by byte, so
 * tests can drive the master's SDO, SDO information and FoE code against known behaviour. Each
 * handle call checks the mailbox type in byte 5 and parses the request at fixed offsets. It then
 * posts zero or more replies through Device::post, each wrapped by mailboxMessage. Multi-frame
 * transfers keep their progress in the server's fields: the upload offset, the download buffer and
 * the FoE packet counters. Segment or packet requests therefore only make sense after the initiate
 * that set that state up. Knobs such as abortOn, repeatFirstSegmentToggle, errorCode and
 * busyAfterPacket make replies deviate on purpose.
 */
#include "tests/ethercat/master/TestServers.h"

#include <cstring>

namespace fakebus {

namespace {
// Builds the 10-byte body shared by SDO replies: the CoE word at offset 0, the command byte, index
// and subindex, then the 32-bit value split into its low half at offset 6 and its high half at
// offset 8.
std::vector<uint8_t> sdoBody(uint8_t command, uint16_t index, uint8_t sub, uint32_t value)
{
    std::vector<uint8_t> b(10, 0);
    wr16(b, 0, 0x3000);
    b[2] = command;
    wr16(b, 3, index);
    b[5] = sub;
    wr16(b, 6, static_cast<uint16_t>(value));
    wr16(b, 8, static_cast<uint16_t>(value >> 16));
    return b;
}
// Replies with command 0x80 and the 32-bit code in the value field; every refused SDO request here
// goes through this.
void abort(Device& d, uint16_t index, uint8_t sub, uint32_t code)
{
    d.post(mailboxMessage(3, sdoBody(0x80, index, sub, code)));
}
}  // namespace

void CoeServer::handle(Device& d, const std::vector<uint8_t>& m)
{
    // Only mailbox type 3, the type every CoE reply here is posted with, is handled; other types
    // get no reply.
    if ((m[5] & 0x0F) != 3) return;
    uint16_t coe = rd16(m, 6);
    // The device's SM1 length bounds the payload of one reply; the segment sizes below are derived
    // from it.
    const size_t mbx = d.sm1Length();
    // The top four bits of the CoE word select the service: 8 is handled here and 2 below, and
    // anything else gets no reply.
    if ((coe >> 12) == 8) {  // SDO information
        uint8_t op = m[8] & 0x7F;
        if (op == 1) {
            size_t at = 0;
            bool first = true;
            size_t perFragment = odFragmentEntries;
            // Ceiling division, with at least one fragment so an empty list still gets a reply;
            // e.g. 23 indexes at 10 per fragment give 3 fragments holding 10, 10 and 3.
            size_t fragments = odList.empty() ? 1 : (odList.size() + perFragment - 1) / perFragment;
            for (size_t f = 0; f < fragments; ++f) {
                // Byte 2 is opcode 0x02 with 0x80 set on every fragment but the last; bytes 4-5
                // count the fragments still to come, down to 0.
                std::vector<uint8_t> b{
                    0x00, 0x80, static_cast<uint8_t>(0x02 | (f + 1 < fragments ? 0x80 : 0)), 0, 0, 0};
                wr16(b, 4, static_cast<uint16_t>(fragments - 1 - f));
                // Only the first fragment carries the list-type word 1 ahead of the indexes.
                if (first) {
                    b.push_back(1);
                    b.push_back(0);
                    first = false;
                }
                for (size_t i = 0; i < perFragment && at < odList.size(); ++i, ++at) {
                    b.push_back(static_cast<uint8_t>(odList[at]));
                    b.push_back(static_cast<uint8_t>(odList[at] >> 8));
                }
                d.post(mailboxMessage(3, b));
            }
        } else if (op == 3) {
            // Echoes the requested index from request bytes 12-13, followed by fixed description
            // bytes and then objectName.
            std::vector<uint8_t> b{0x00, 0x80, 0x04, 0, 0, 0, m[12], m[13], 0x07, 0x00, 0x02, 0x07};
            append(b, objectName.begin(), objectName.end());
            d.post(mailboxMessage(3, b));
        } else if (op == 5) {
            std::vector<uint8_t> b{0x00,  0x80,  0x06, 0,    0,  0, m[12], m[13],
                                   m[14], m[15], 0x07, 0x00, 32, 0, 0x07,  0x00};
            // Echoes index and subindex; the name comes from the subindex, e.g. subindex 3 gives
            // "Entry 3".
            std::string name = "Entry " + std::to_string(m[14]);
            append(b, name.begin(), name.end());
            d.post(mailboxMessage(3, b));
        }
        return;
    }
    if ((coe >> 12) != 2) return;
    uint8_t command = m[8];
    uint16_t index = rd16(m, 9);
    uint8_t sub = m[11];
    uint8_t ccs = command >> 5;
    // An index in abortOn is refused for both upload and download initiates, before any object
    // lookup.
    if (auto a = abortOn.find(index); a != abortOn.end() && (ccs == 1 || ccs == 2))
        return abort(d, index, sub, a->second);
    if (ccs == 2) {  // upload initiate
        auto it = objects.find({index, sub});
        // An unknown index/subindex pair is refused with abort code 0x06020000.
        if (it == objects.end()) return abort(d, index, sub, 0x06020000);
        const auto& v = it->second;
        // Values of up to 4 bytes go expedited unless the request set 0x10; the command carries
        // the unused byte count, e.g. a 2-byte value gives 0x43 | 2<<2 = 0x4B, and the data
        // overwrites the value field at offset 6.
        if (v.size() <= 4 && !(command & 0x10)) {
            auto b = sdoBody(static_cast<uint8_t>(0x43 | (4 - v.size()) << 2), index, sub, 0);
            std::copy(v.begin(), v.end(), b.begin() + 6);
            return d.post(mailboxMessage(3, b));
        }
        // Longer values, or any request with 0x10, get a normal upload whose value field is the
        // total size; 0x51 answers the 0x10 request and 0x41 all others.
        auto b = sdoBody(command & 0x10 ? 0x51 : 0x41, index, sub, static_cast<uint32_t>(v.size()));
        // As much data as fits after 16 header bytes goes into this reply; e.g. an SM1 length of
        // 128 allows 112 bytes, and the rest waits for segment requests.
        size_t first = std::min(v.size(), mbx - 16);
        append(b, v.begin(), v.begin() + static_cast<long>(first));
        // Starts a fresh upload state that the segment branch reads from uploadAt onward;
        // segmentsSent drives the stale-toggle knob.
        uploadData = v;
        uploadAt = first;
        expectToggle = 0;
        segmentsSent = 0;
        return d.post(mailboxMessage(3, b));
    }
    if (ccs == 3) {  // upload segment
        // Each segment carries at most SM1 length minus 9 bytes; the segment that reaches the end
        // of uploadData is flagged last.
        size_t n = std::min(uploadData.size() - uploadAt, mbx - 9);
        bool last = uploadAt + n == uploadData.size();
        uint8_t toggle = command & 0x10;
        // With repeatFirstSegmentToggle set, the second segment reply flips the toggle the request
        // asked for.
        if (repeatFirstSegmentToggle && segmentsSent == 1) toggle ^= 0x10;
        uint8_t c = toggle | (last ? 1 : 0);
        std::vector<uint8_t> b{0x00, 0x30, 0};
        // Segments under 7 bytes put the unused count in bits 1-3 and are padded to 10 bytes; e.g.
        // 3 bytes OR (7-3)<<1 = 8 into the command.
        if (n < 7) c = static_cast<uint8_t>(c | (7 - n) << 1);
        b[2] = c;
        append(b, uploadData.begin() + static_cast<long>(uploadAt),
               uploadData.begin() + static_cast<long>(uploadAt + n));
        if (n < 7) b.resize(10, 0);
        uploadAt += n;
        ++segmentsSent;
        return d.post(mailboxMessage(3, b));
    }
    if (ccs == 1) {  // download initiate
        // Bit 0x02 marks an expedited download stored at once from offset 12; with 0x01 set the
        // size is 4 minus bits 2-3, e.g. command 0x2B gives 4 - 2 = 2 bytes.
        if (command & 0x02) {
            size_t n = (command & 0x01) ? 4 - ((command >> 2) & 3) : 4;
            objects[{index, sub}] =
                std::vector<uint8_t>(m.begin() + 12, m.begin() + 12 + static_cast<long>(n));
        } else {
            // A normal download keeps the key and the total from offset 12, then takes this
            // frame's bytes (mailbox length minus 10), capped at the total; the object is stored
            // only when all bytes are present.
            downloadKey = {index, sub};
            downloadTotal = rd32(m, 12);
            size_t inFrame = rd16(m, 0) - 10u;
            downloadData.assign(m.begin() + 16,
                                m.begin() + 16 + static_cast<long>(std::min(inFrame, downloadTotal)));
            if (downloadData.size() == downloadTotal) objects[downloadKey] = downloadData;
        }
        // Both download kinds get the same 0x60 confirmation, complete or not.
        return d.post(mailboxMessage(3, sdoBody(0x60, index, sub, 0)));
    }
    if (ccs == 0) {  // download segment
        // Data length is the mailbox length minus 3; in a 10-byte mailbox the unused count in bits
        // 1-3 is subtracted too, e.g. 3 unused leaves 4 bytes.
        size_t n = rd16(m, 0) - 3u;
        if (rd16(m, 0) == 10) n -= (command >> 1) & 7;
        append(downloadData, m.begin() + 9, m.begin() + 9 + static_cast<long>(n));
        // Bit 0x01 marks the last segment; only then is the collected data stored under the key
        // kept by the initiate.
        if (command & 1) objects[downloadKey] = downloadData;
        // The reply echoes the request's toggle bit under command 0x20.
        std::vector<uint8_t> b{0x00, 0x30, static_cast<uint8_t>(0x20 | (command & 0x10)), 0, 0, 0, 0, 0,
                               0,    0};
        return d.post(mailboxMessage(3, b));
    }
}

void FoeServer::handle(Device& d, const std::vector<uint8_t>& m)
{
    // Only mailbox type 4 is handled.
    if ((m[5] & 0x0F) != 4) return;
    // A data packet holds at most SM1 length minus 12 bytes; a shorter packet ends a transfer in
    // both directions.
    const size_t maxData = d.sm1Length() - 12u;
    uint8_t op = m[6];
    uint32_t value = rd32(m, 8);
    size_t length = rd16(m, 0);
    // Builds the 6-byte FoE header (opcode, a zero byte, then a 32-bit little-endian packet number
    // or error code), followed by any data.
    auto send = [&](uint8_t opcode, uint32_t v, const uint8_t* data, size_t n) {
        std::vector<uint8_t> b{opcode,
                               0,
                               static_cast<uint8_t>(v),
                               static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 24)};
        append(b, data, data + n);
        d.post(mailboxMessage(4, b));
    };
    auto sendData = [&]() {
        // Packets count from 1, so packet p starts at (p-1)*maxData; e.g. with maxData 116 packet
        // 2 starts at byte 116. Past the end an empty packet is sent. With wrongPacketNumber the
        // header says readPacket + 1.
        size_t from = (readPacket - 1) * maxData;
        size_t n = from < reading.size() ? std::min(maxData, reading.size() - from) : 0;
        send(3, wrongPacketNumber ? readPacket + 1 : readPacket, reading.data() + from, n);
    };
    // errorCode refuses read and write requests with opcode 5; ACKs and data packets are still
    // handled.
    if (errorCode && (op == 1 || op == 2)) return send(5, errorCode, nullptr, 0);
    if (op == 1) {
        // The name runs from offset 12, after the FoE header, to the end of the mailbox data,
        // whose length in bytes 0-1 counts from offset 6.
        std::string name(m.begin() + 12, m.begin() + 6 + static_cast<long>(length));
        auto it = files.find(name);
        // An unknown file name is refused with error 0x8001.
        if (it == files.end()) return send(5, 0x8001, nullptr, 0);
        reading = it->second;
        readPacket = 1;
        return sendData();
    }
    if (op == 4) {  // ACK of a read packet
        // Once readPacket*maxData exceeds the file size the last packet was short and its ACK gets
        // no reply; e.g. a 232-byte file with maxData 116 sends 116, 116, then an empty packet.
        size_t sentSoFar = readPacket * maxData;
        if (sentSoFar > reading.size()) return;  // last ACK
        ++readPacket;
        return sendData();
    }
    if (op == 2) {
        // A write request resets all write state and is accepted with ACK 0.
        writingName.assign(m.begin() + 12, m.begin() + 6 + static_cast<long>(length));
        writing.clear();
        writePacket = 0;
        dataPacketSizes.clear();
        return send(4, 0, nullptr, 0);
    }
    if (op == 3) {
        // Data length is the mailbox length minus the 6-byte FoE header.
        size_t n = length - 6;
        // The chosen packet gets opcode 6 once instead of being stored; the knob is then cleared
        // so the resent packet is accepted.
        if (static_cast<int>(value) == busyAfterPacket) {
            busyAfterPacket = -1;
            return send(6, 0, nullptr, 0);
        }
        // Packets must arrive in order; any other number gets error 0x8005 and is not stored.
        if (value != writePacket + 1) return send(5, 0x8005, nullptr, 0);
        writePacket = value;
        dataPacketSizes.push_back(static_cast<uint32_t>(n));
        append(writing, m.begin() + 12, m.begin() + 12 + static_cast<long>(n));
        // A packet shorter than maxData completes the file under the requested name; each ACK
        // echoes the packet number.
        if (n < maxData) files[writingName] = writing;
        return send(4, value, nullptr, 0);
    }
}

}  // namespace fakebus
