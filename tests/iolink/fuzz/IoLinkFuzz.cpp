// A bounded fuzz run of everything on the IO-Link side that reads bytes it did not make: the
// master's answers as the link thread hands them to the response handler, the parsers of the
// start-up exchange, frames assembled from a noisy serial line, and the firmware package with
// its XML description. Answers are built from valid templates, mutated, and mostly given a
// correct checksum again, so that they get past the outer checks and reach the inner parsers.
// Guard bytes around caller buffers catch writes past their size; the sanitizer build catches
// the rest.
//
// usage: iolink_fuzz [ITERATIONS] [SECONDS] [SEED]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>
#include <streambuf>
#include <thread>
#include <string>
#include <vector>

#include "tests/iolink/link/PseudoTerminal.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/iolink/firmware/TestArchive.h"
#include "iolink/firmware/BlobProtocol.h"
#include "iolink/firmware/FirmwareDescription.h"
#include "iolink/firmware/FirmwarePackage.h"
#include "iolink/link/ErrorCodes.h"
#include "iolink/link/LinkState.h"
#include "iolink/link/MasterStartup.h"
#include "iolink/link/PortLinkThread.h"
#include "iolink/link/PortOperations.h"
#include "iolink/link/PortStateMachine.h"
#include "iolink/link/ResponseDispatcher.h"
#include "iolink/link/SerialPort.h"
#include "iolink/link/Services.h"

using namespace iolink;

namespace {

// Every random draw comes from this one generator, seeded in main from the command line or a fixed
// default.
std::mt19937 rng;
int below(int n)
{
    // Uniform in 0..n-1; n must be at least 1, and below(1) gives 0.
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
}
uint8_t randomByte()
{
    return static_cast<uint8_t>(below(256));
}
size_t pick(size_t n)
{
    // n must fit in an int; callers pass the sizes of buffers and template lists.
    return static_cast<size_t>(below(static_cast<int>(n)));
}

int failures = 0;
// Failures are counted and printed instead of aborting, so one run reports all it finds and main
// turns the count into the exit code.
void check(bool ok, const char* what)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "fuzz: %s\n", what);
    }
}

// Bytes is a vector-like container of byte values; the edits only use indexing, resize and insert.
template <typename Bytes>
void mutate(Bytes& v, int maxEdits = 4)
{
    // Between 1 and maxEdits edits are made; an edit that empties the bytes ends the series.
    const int edits = 1 + below(maxEdits);
    for (int i = 0; i < edits && !v.empty(); ++i) {
        switch (below(6)) {
        case 0: v[pick(v.size())] = static_cast<typename Bytes::value_type>(randomByte()); break;
        case 1: v[pick(v.size())] ^= static_cast<typename Bytes::value_type>(1 << below(8)); break;
        // Truncates to any length from 0 to the current size.
        case 2: v.resize(pick(v.size() + 1)); break;
        // Appends up to 63 copies of one random byte.
        case 3: v.resize(v.size() + pick(64), static_cast<typename Bytes::value_type>(randomByte())); break;
        case 4: {  // a copied stretch, as when a line repeats itself
            const size_t from = pick(v.size());
            // Clamped to the end: with 10 bytes and from at 8, a drawn 20 becomes 2.
            const size_t length = std::min<size_t>(pick(32) + 1, v.size() - from);
            const Bytes stretch(v.begin() + static_cast<std::ptrdiff_t>(from),
                                v.begin() + static_cast<std::ptrdiff_t>(from + length));
            // The stretch is copied first, since inserting a range of a vector into that same
            // vector is undefined when the insertion moves its storage.
            v.insert(v.begin() + static_cast<std::ptrdiff_t>(pick(v.size() + 1)), stretch.begin(),
                     stretch.end());
            break;
        }
        // Only draw 5 lands here.
        default: {  // a length-like field set to an extreme
            const size_t at = pick(v.size());
            const uint8_t extremes[] = {0x00, 0x01, 0x02, 0x7F, 0x80, 0xFE, 0xFF};
            v[at] = static_cast<typename Bytes::value_type>(extremes[pick(std::size(extremes))]);
        }
        }
    }
}

// --- Frames of the master ------------------------------------------------------------------

// Gives the frame its short length and a valid checksum (when it fits the short form).
void seal(std::vector<uint8_t>& frame)
{
    // Frames below 3 bytes lack room for code, length and checksum, and frames longer than the
    // buffer are left as they are.
    if (frame.size() < 3 || frame.size() > kFrameCapacity) {
        return;
    }
    frame[1] = static_cast<uint8_t>(frame.size());
    // The checksum covers every byte before the last.
    frame.back() = xorChecksum(frame.data(), frame.size() - 1);
}

// The same frame in the extended form: length byte 0 or 1, 16-bit length behind it.
void extend(std::vector<uint8_t>& frame)
{
    if (frame.size() < 3 || frame.size() + 2 > kFrameCapacity) {
        return;
    }
    // Two zero bytes go in behind the length byte, which becomes 0 or 1, and the new size is
    // written there big-endian. A 10-byte frame grows to 12, with bytes 0 and 12 in those two
    // places.
    frame.insert(frame.begin() + 2, 2, 0);
    frame[1] = static_cast<uint8_t>(below(2));
    frame[2] = static_cast<uint8_t>(frame.size() >> 8);
    frame[3] = static_cast<uint8_t>(frame.size());
    frame.back() = xorChecksum(frame.data(), frame.size() - 1);
}

std::vector<uint8_t> frame(uint8_t code, std::vector<uint8_t> body)
{
    std::vector<uint8_t> f{code, 0};
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0);
    seal(f);
    return f;
}

std::vector<uint8_t> bytes(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> b(count);
    for (size_t i = 0; i < count; ++i) {
        // Values wrap past 255; bytes(4, 1) gives 1, 2, 3, 4.
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Answers of every kind the master gives, each as a healthy master would send it.
std::vector<std::vector<uint8_t>> answerTemplates()
{
    std::vector<uint8_t> record{0, 4, 0, 0, 100, 2, 0, 0x00, 2, 0, 0, 0x01, 0x2C, 0x00, 0x00, 0x12, 0x34};
    for (int i = 0; i < 16; ++i) {
        record.push_back(static_cast<uint8_t>('A' + i));
    }
    const std::vector<uint8_t> validation{1, 1, 1, 0, 0x11};
    record.insert(record.end(), validation.begin(), validation.end());
    // A copy with both lengths raised to kMaxProcessDataLength at indexes 5 and 8, where
    // portRecord in the start-up test places the input and output lengths.
    std::vector<uint8_t> longest = record;  // the longest process data a port may have
    longest[5] = kMaxProcessDataLength;
    longest[8] = kMaxProcessDataLength;
    return {
        frame(SET_PD_LENGTHS, {0}),
        frame(POWER_ON, {0}),
        frame(POWER_OFF, {0}),
        frame(PROCESS_DATA, {0x40, 0x02, 1, 2}),
        frame(PROCESS_DATA, {0x80, 0x13}),
        frame(PROCESS_DATA, {0x60, 0x02}),  // event pending
        frame(PROCESS_DATA, {0x00, 0x12}),  // communication lost
        frame(PROCESS_DATA, concat({0x40, 0x02}, bytes(32))),
        frame(WRITE_PORT_CONFIG, {0, 0}),
        frame(ISDU_REQUEST, {0, 0}),
        frame(ISDU_RESULT, {0, 1}),
        frame(ISDU_RESULT, {0, 2, 0x80, 0x11}),
        frame(ISDU_RESULT, {0, 4, 0x80, 0x23}),
        frame(ISDU_RESULT,
              concat({0, 3},
                     {0x01, 0x2C, 0x00, 0x11, 0x02, 0x02, 0x12, 0x34, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                      0x00, 0x00, 0x00})),  // identification page
        frame(ISDU_RESULT, concat({0, 3}, bytes(232, 'a'))),
        frame(ISDU_RESULT, concat({0, 3}, bytes(4, 1))),
        frame(EVENT_REQUEST, {0, 0, 1, 2, 3, 0, 0xFF, 0x21}),
        frame(EVENT_REQUEST, {0, 0, 0, 0, 2, 1, 0x18, 0x00}),
        frame(0x80, {}),
        frame(0xFD, {1, 2, 3}),
        frame(MASTER_CONFIG, {1, 0, 2, 0, 2}),
        frame(MASTER_CONFIG, {1, 0, 250, 0, 250}),  // as much as one request carries
        frame(MASTER_INFO, concat({0}, bytes(20, 'M'))),
        frame(MASTER_INFO, concat({3}, bytes(16, 'S'))),
        frame(MASTER_INFO, {7, 1, 2}),
        frame(MASTER_INFO, {8, 1, 2, 3}),
        frame(MASTER_INFO, {9, 9}),
        frame(MASTER_INFO, {10, 1}),
        frame(MASTER_INFO, {255}),
        frame(READ_PORT_CONFIG, record),
        frame(READ_PORT_CONFIG, longest),
    };
}

// A mutated answer: mostly sealed again, so that the checksum lets it through.
std::vector<uint8_t> hostileAnswer(const std::vector<std::vector<uint8_t>>& templates)
{
    // One answer in eight becomes random bytes, 0 to kFrameCapacity + 15 of them, some longer than
    // the receive buffer. Of the rest, three in four are mutated, so about 7 in 32 stay exactly as
    // their template.
    std::vector<uint8_t> f = templates[pick(templates.size())];
    if (below(8) == 0) {
        f.resize(pick(kFrameCapacity + 16));
        for (uint8_t& b : f) {
            b = randomByte();
        }
    } else if (below(4) != 0) {
        mutate(f);
    }
    // Draw 0 leaves the frame raw, 1 extends it, and 2 to 5 seal it again, so four in six carry a
    // valid short-form checksum when their size allows.
    switch (below(6)) {
    case 0: break;  // as mutated: checksum and length most likely wrong
    case 1: extend(f); break;
    default: seal(f); break;
    }
    return f;
}

// Puts kGuard bytes of 0xA5 before and after the n bytes a callee may use. For n = 4 the vector
// holds 68 bytes, data() points at index 32 and the back guard starts at 36.
struct GuardedBytes {
    static constexpr size_t kGuard = 32;
    std::vector<uint8_t> bytes;
    size_t size;
    explicit GuardedBytes(size_t n) : bytes(n + 2 * kGuard, 0xA5), size(n) {}
    uint8_t* data() { return bytes.data() + kGuard; }
    bool intact() const
    {
        for (size_t i = 0; i < kGuard; ++i) {
            // A guard byte that changed shows a write outside the n bytes, in front or behind.
            if (bytes[i] != 0xA5 || bytes[kGuard + size + i] != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

// The receive buffer as the link leaves it: the new answer over whatever the last one left.
void loadReceiveBuffer(FrameBuffer& rx, const std::vector<uint8_t>& answer)
{
    // Half the time the old content is replaced with noise, so nothing past the answer is zero by
    // chance.
    if (below(2) == 0) {
        for (uint8_t& b : rx) {
            b = randomByte();
        }
    }
    // Answers longer than the buffer are cut to its size.
    std::copy_n(answer.begin(), std::min(answer.size(), rx.size()), rx.begin());
}

std::atomic<int> eventsReported{0};
void countEvent(uint8_t port, EventRecord)
{
    // Each report is checked for its port and counted for the summary in main.
    check(port < kMaxPorts, "event reported for a port that does not exist");
    ++eventsReported;
}

bool knownPortState(uint32_t state)
{
    // Any value up to PORT_STATE_DIGITAL_OUTPUT, or PORT_STATE_CHANGING; anything else counts as
    // unknown.
    return state <= PORT_STATE_DIGITAL_OUTPUT || state == PORT_STATE_CHANGING;
}

// Puts port 0 into one of the states the operations and the link thread can leave it in.
void randomisePort(LinkState& link)
{
    // One time in ten the link has no port at all.
    link.portCount = below(10) == 0 ? 0 : 1;
    PortLink& port = link.ports[0];
    port.sequenceStep = static_cast<uint32_t>(below(8));
    // One time in three the countdown is 0 to 2, about to run out; otherwise it is up to 3999.
    port.modeCountdown = static_cast<uint32_t>(below(3) == 0 ? below(3) : below(4000));
    port.isduCountdown = static_cast<uint32_t>(below(3) == 0 ? below(3) : below(3000));
    port.isduState = static_cast<uint32_t>(below(3));
    // Each result target comes with the capacity that belongs to it: none, the caller's read
    // buffer, or the identification page.
    switch (below(3)) {
    case 0:
        port.resultTarget = RESULT_NONE;
        port.resultCapacity = 0;
        break;
    case 1:
        port.resultTarget = RESULT_CALLER;
        port.resultCapacity = kIsduReadCapacity;
        break;
    default:
        port.resultTarget = RESULT_IDENTIFICATION;
        port.resultCapacity = static_cast<uint8_t>(kIdentificationLength);
    }
    port.eventOutstanding = static_cast<uint32_t>(below(2));
    port.status = {randomByte(), randomByte()};
    port.lastConditionNibble = static_cast<uint32_t>(below(16));
    // One time in four the port is in any state from 0 to 6; otherwise it is in operate.
    if (below(4) == 0) {
        port.record.portState = static_cast<uint32_t>(below(7));
    } else {
        port.record.portState = PORT_STATE_OPERATE;
    }
}

void checkLinkInvariants(LinkState& link)
{
    const PortLink& port = link.ports[0];
    check(port.sequenceStep <= STEP_IDENTIFICATION_PENDING, "sequence step out of range");
    check(port.isduState <= ISDU_RESULT_REQUESTED, "parameter request state out of range");
    check(knownPortState(port.record.portState), "port state out of range");
    check(port.record.eventCount <= kEventHistorySize, "event history beyond its size");

    // What an operation would copy out for its caller.
    GuardedBytes buffer(kIsduReadCapacity);
    const IsduStatus read = isduReadState(link, buffer.data());
    check(buffer.intact(), "parameter read wrote past the caller's buffer");
    if (read.code == OK) {
        check(read.receivedLength <= kIsduReadCapacity, "parameter read longer than the caller's buffer");
    }
    (void)isduWriteState(link);

    // Whatever the link queued in answer must be a frame it can send.
    for (int i = 0; i < 4 && link.requests.pop(link.txBuffer); ++i) {
        // At most four queued requests are popped into txBuffer, and each must carry a valid
        // checksum.
        check(checksumValid(link.txBuffer.data(), kFrameCapacity), "queued request with a bad checksum");
    }
}

void fuzzResponseHandler(const std::vector<std::vector<uint8_t>>& templates)
{
    // Works on the process-wide state, the same one main gives the event callbacks and the serial
    // port.
    LinkState& link = linkState();
    randomisePort(link);
    // Reset once before a series of 1 to 6 answers, all of which land on the same port state.
    link.errorCount = 0;
    const int answers = 1 + below(6);
    for (int i = 0; i < answers; ++i) {
        loadReceiveBuffer(link.rxBuffer, hostileAnswer(templates));
        const bool accepted = handleResponse(link, link.rxBuffer.data());
        // Holds the handler to one rule: it accepts an answer exactly when the error count is zero
        // afterwards.
        check(accepted == (link.errorCount == 0), "error count disagrees with the verdict");
    }
    checkLinkInvariants(link);
    // One time in twenty the queue is emptied; otherwise what is left carries into the next
    // iteration.
    if (below(20) == 0) {
        link.requests.clear();
    }
}

// --- Start-up parsers ------------------------------------------------------------------------

void fuzzStartupParsers(const std::vector<std::vector<uint8_t>>& templates)
{
    FrameBuffer rx{};
    // The same answer goes to every parser below whatever its code, so each parser must cope with
    // another service's frame.
    loadReceiveBuffer(rx, hostileAnswer(templates));

    (void)parseMasterConfig(rx.data(), kFrameCapacity);

    MasterInfo info;
    const uint32_t infoCode = parseMasterInfo(rx.data(), kFrameCapacity, info);
    check(infoCode == OK || infoCode == ERROR_WRONG_ANSWER || infoCode == ERROR_WRONG_CRC ||
              infoCode == ERROR_BUFFER_TOO_SMALL,
          "master information parser returned an unknown code");
    // Whatever the parser did, each text must hold a terminating zero within its array.
    for (const auto& text : info.texts) {
        check(std::memchr(text.data(), 0, text.size()) != nullptr, "master information text without its end");
    }
    check(std::memchr(info.item3.data(), 0, info.item3.size()) != nullptr,
          "master information item 3 without its end");

    // As the start-up takes a port's record.
    if (rx[0] == READ_PORT_CONFIG && checksumValid(rx.data(), kFrameCapacity) &&
        frameLength(rx.data()) >= kPortConfigRecordLength) {
        PortConfiguration config;
        // Drawn from 0 to 4 before decoding; afterwards it must still be in that range.
        config.validationMode = below(5);
        PortConfigMemory memory;
        decodePortConfigRecord(rx.data(), config, memory);
        // Decoded modes other than PORT_MODE_UNKNOWN must come back unchanged through the master
        // code.
        check(portModeFromMasterCode(masterModeCode(config.portMode)) == config.portMode ||
                  config.portMode == PORT_MODE_UNKNOWN,
              "port mode does not survive a round trip");
        check(config.cycleTimeUs >= kMinCycleTimeUs && config.cycleTimeUs <= kMaxCycleTimeUs,
              "cycle time outside its bounds");
        check(config.validationMode >= 0 && config.validationMode <= 4, "validation mode out of range");
        // The decoded configuration is written back for one port, and the result must be a whole
        // record with a valid checksum.
        const ProcessDataLayout layout = computeLayout(&config, 1);
        FrameBuffer out{};
        const uint8_t length = buildWritePortConfig(out, 0, config, layout, memory);
        check(length == kPortConfigRecordLength && checksumValid(out.data(), kFrameCapacity),
              "port configuration written back is not a valid frame");
    }

    // From 0 to kMaxPorts ports, two status bytes each; with 0 ports only the guards are checked.
    const size_t ports = pick(kMaxPorts + 1);
    GuardedBytes status(2 * ports);
    (void)parseProcessDataResponse(rx.data(), kFrameCapacity, ports, status.data());
    check(status.intact(), "process-data status copy wrote past its buffer");

    // Only checksum-valid results are parsed, and any data pointer must fall inside the length the
    // frame announces.
    if (checksumValid(rx.data(), kFrameCapacity) && rx[0] == ISDU_RESULT) {
        const IsduResult result = parseIsduResult(rx.data());
        if (result.hasData) {
            check(result.data >= rx.data() &&
                      result.data + result.dataLength <= rx.data() + frameLength(rx.data()),
                  "parameter data outside the frame");
        }
    }

    SharedPortRecord record;
    // A random page, independent of the answer, whose decoded values must stay inside their
    // bounds.
    std::array<uint8_t, kIdentificationLength> page{};
    for (uint8_t& b : page) {
        b = randomByte();
    }
    decodeIdentification(record, page.data());
    check(record.cycleTimeUs >= kMinCycleTimeUs && record.cycleTimeUs <= kMaxCycleTimeUs,
          "identified cycle time out of range");
    check(record.inputLength <= kMaxProcessDataLength && record.outputLength <= kMaxProcessDataLength,
          "identified process-data length out of range");
}

// --- The device's answers on the BLOB channel -------------------------------------------------

void fuzzBlobAnswer()
{
    // A healthy BLOB information answer, which is then mutated.
    std::vector<uint8_t> answer{kBlobInfoMarker, 0x00, 0x01, 0x00, 0x00, 0x20};
    mutate(answer);
    const std::optional<BlobInfo> info = parseBlobInfo(answer.data(), answer.size());
    // Information may be taken only from an answer of exactly kBlobInfoLength bytes.
    check(!info || answer.size() == kBlobInfoLength, "BLOB information of the wrong length taken");
    // One time in four the size is any 32-bit value; otherwise it is below 70000.
    const uint32_t blobSize =
        below(4) == 0 ? static_cast<uint32_t>(rng()) : static_cast<uint32_t>(below(70000));
    // The segment size comes from the parsed information when there is one, else from 0 to 299.
    const uint32_t segmentSize = info ? info->maxSegmentLength : static_cast<uint32_t>(below(300));
    const std::optional<SegmentPlan> plan = planSegments(blobSize, segmentSize);
    if (plan) {
        // Computed in 64 bits so that count times size cannot wrap; for 1000 bytes in 300-byte
        // segments the check expects 3 * 300 + 100 = 1000.
        const uint64_t covered = uint64_t{plan->count - 1} * plan->segmentSize + plan->lastLength;
        check(plan->lastLength >= 1 && plan->lastLength <= plan->segmentSize,
              "last segment length out of range");
        check(covered == blobSize, "segments do not cover the BLOB exactly");
    } else {
        // Only a zero size or a zero segment length may go without a plan.
        check(blobSize == 0 || segmentSize == 0, "no segment plan for a BLOB that has one");
    }
}

// --- Frames from a noisy line ------------------------------------------------------------------

// Mutated answers and noise bytes on a pseudo-terminal, read back frame by frame as the link
// thread reads them and handed to the response handler.
void fuzzSerialLine(PseudoTerminal& line, const std::vector<std::vector<uint8_t>>& templates)
{
    // Uses the link's own serial port, opened on the pseudo-terminal in main.
    LinkState& link = linkState();
    randomisePort(link);
    link.line.comState = COM_OPEN;
    std::vector<uint8_t> stream;
    const int answers = 1 + below(8);
    for (int i = 0; i < answers; ++i) {
        // One time in four, 1 to 4 noise bytes come before the answer.
        if (below(4) == 0) {
            for (int n = below(4); n >= 0; --n) {
                stream.push_back(randomByte());
            }
        }
        const std::vector<uint8_t> answer = hostileAnswer(templates);
        stream.insert(stream.end(), answer.begin(), answer.end());
    }
    // Written in one go, so frames can arrive joined with noise and with each other.
    line.write(stream);
    // Every frame takes at least two bytes, so this many reads drain the line; the last read of
    // an empty line waits for the read bound and fails.
    for (size_t reads = 0; reads <= stream.size() / 2 + 1; ++reads) {
        // Reset for each frame, so nothing of the previous frame is left in the buffer or the
        // count.
        link.errorCount = 0;
        link.rxBuffer.fill(0);
        const uint32_t code = receiveFrame(link.line, link.rxBuffer.data(), kFrameCapacity);
        if (code == ERROR_GENERAL_ERROR) {
            break;
        }
        // Only frames that receiveFrame accepts reach the handler; the rest are dropped.
        if (code == OK) {
            (void)handleResponse(link, link.rxBuffer.data());
        }
    }
    // Whatever is left (a frame too long for the buffer leaves its rest unread).
    (void)line.read(1 << 16, std::chrono::milliseconds(0));
    // Checked once after the whole stream, and then the queue is emptied for the next run.
    checkLinkInvariants(link);
    link.requests.clear();
}

// --- The start-up against a hostile master ------------------------------------------------------

// Answers every request on the line with the next prepared answer of its service, or with
// none; prepared beforehand, so that the thread shares nothing with the run but the line.
class HostileMaster {
public:
    // For each of the five start-up services, 100 answers are drawn from that service's own
    // templates.
    HostileMaster(PseudoTerminal& wire, const std::vector<std::vector<uint8_t>>& templates) : line(wire)
    {
        for (const uint8_t code :
             {MASTER_CONFIG, MASTER_INFO, READ_PORT_CONFIG, PROCESS_DATA, SET_PD_LENGTHS}) {
            std::vector<std::vector<uint8_t>> own;
            for (const auto& t : templates) {
                if (t[0] == code) {
                    own.push_back(t);
                }
            }
            for (int i = 0; i < 100; ++i) {
                std::vector<uint8_t> answer = own[pick(own.size())];
                // Of twelve draws: 1 loses the answer, 1 sends another service's mutated answer, 2
                // send a mutated own answer, 1 randomises length bytes, and 7 keep the template.
                switch (below(12)) {
                case 0: answer.clear(); break;                     // lost
                case 1: answer = hostileAnswer(templates); break;  // another service's answer
                case 2:
                case 3: answer = hostileAnswer(own); break;
                case 4:  // a well-formed answer with the lengths it announces at random
                    for (const size_t at : {3, 5, 7, 10}) {
                        // Each of positions 3, 5, 7 and 10 changes with even chance, to a random
                        // byte or 0xFF, but only before the last byte, so the checksum byte is
                        // left for seal.
                        if (at < answer.size() - 1 && below(2) == 0) {
                            answer[at] = below(2) == 0 ? randomByte() : 0xFF;
                        }
                    }
                    seal(answer);
                    break;
                default: break;
                }
                answers[code].push_back(answer);
            }
        }
        // Started only after the table is full, so run reads answers that nothing writes any more.
        thread = std::thread([this] { run(); });
    }
    ~HostileMaster()
    {
        stop = true;
        thread.join();
    }

private:
    void run()
    {
        // One counter per service cycles through its 100 answers; the 101st request gets the first
        // answer again.
        std::array<size_t, 256> next{};
        while (!stop) {
            const std::vector<uint8_t> request = line.read(kFrameCapacity, std::chrono::milliseconds(5));
            if (request.empty()) {
                continue;
            }
            const auto& own = answers[request[0]];
            if (own.empty()) {
                continue;
            }
            const std::vector<uint8_t>& answer = own[next[request[0]]++ % own.size()];
            // An empty answer stands for a lost one: nothing goes on the line.
            if (!answer.empty()) {
                line.write(answer);
            }
        }
    }

    PseudoTerminal& line;
    std::array<std::vector<std::vector<uint8_t>>, 256> answers;
    std::atomic<bool> stop{false};
    std::thread thread;
};

long startups[2] = {};  // that found the master, that did not

void fuzzStartup(PseudoTerminal& line, const std::vector<std::vector<uint8_t>>& templates)
{
    LinkState& link = linkState();
    // Requests and bytes left over from earlier runs are cleared so that they cannot pass for this
    // start-up's traffic.
    link.requests.clear();
    (void)line.read(1 << 16, std::chrono::milliseconds(0));
    uint32_t code = 0;
    {
        HostileMaster master(line, templates);
        // In the inner scope, so the master thread is joined before the results are checked.
        code = masterStartup(link);
    }
    check(code == OK || code == ERROR_MASTER_NOT_CONNECTED, "start-up returned an unknown code");
    startups[code == OK ? 0 : 1]++;
    // A successful start-up must leave exactly one port.
    check(code != OK || link.portCount == 1, "start-up succeeded without its port");
    for (const auto& text : link.masterInfo.texts) {
        check(std::memchr(text.data(), 0, text.size()) != nullptr, "master information text without its end");
    }
    check(knownPortState(link.ports[0].record.portState), "port state out of range after the start-up");
    if (code == OK) {
        // The first thing the link thread sends is this cycle's process-data request.
        link.txBuffer.fill(0);
        buildProcessDataCycleRequest(link);
        check(link.txBuffer[0] == PROCESS_DATA && checksumValid(link.txBuffer.data(), kFrameCapacity),
              "no process-data request can be built from what the master announced");
    }
    (void)line.read(1 << 16, std::chrono::milliseconds(20));
    // Set back to open, whatever the start-up left, after the line has been drained of late
    // answers for up to 20 ms.
    link.line.comState = COM_OPEN;
}

// --- Firmware description ---------------------------------------------------------------------

// Decimal 32-bit numbers as the description must take them: blanks around, one optional sign.
std::optional<int32_t> referenceDecimal(const std::string& text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    // The blanks listed in blank are trimmed at both ends first, so "  +12\n" reads as 12.
    size_t first = 0;
    size_t last = text.size();
    while (first < last && blank(text[first])) {
        ++first;
    }
    while (last > first && blank(text[last - 1])) {
        --last;
    }
    bool negative = false;
    if (first < last && (text[first] == '+' || text[first] == '-')) {
        negative = text[first] == '-';
        ++first;
    }
    // A sign alone, or nothing but blanks, is no number.
    if (first == last) {
        return std::nullopt;
    }
    long long value = 0;
    for (size_t i = first; i < last; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        value = value * 10 + (text[i] - '0');
        // Stopping just past INT32_MAX keeps 20-digit input from overflowing long long, while
        // still letting 2147483648 through for a minus sign.
        if (value > 1LL + INT32_MAX) {
            return std::nullopt;
        }
    }
    value = negative ? -value : value;
    // "2147483648" fails here and "-2147483648" gives INT32_MIN; leading zeros pass, so "00012"
    // gives 12.
    if (value < INT32_MIN || value > INT32_MAX) {
        return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

std::string randomNumberText()
{
    // One to five pieces are joined, mixing signs, blanks, limits and malformed digits.
    static const char* const kPieces[] = {"0",
                                          "1",
                                          "4120",
                                          "-",
                                          "+",
                                          " ",
                                          "\t",
                                          "\n",
                                          "2147483647",
                                          "2147483648",
                                          "-2147483648",
                                          "-2147483649",
                                          "0x10",
                                          "12ab",
                                          "99999999999999999999",
                                          "00000000000000000000000000012",
                                          "1e3",
                                          ".",
                                          "\xC2\xA0"};
    std::string text;
    for (int n = below(5); n >= 0; --n) {
        text += kPieces[pick(std::size(kPieces))];
    }
    return text;
}

std::string xmlAttributeText(const std::string& raw)
{
    std::string out;
    for (char c : raw) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        // XML cannot carry a NUL character, so it is dropped instead of escaped.
        case '\0': break;
        default: out += c;
        }
    }
    return out;
}

std::string randomText()
{
    std::string text;
    // One text in twenty runs up to 99999 characters; a quarter of the characters are any byte,
    // the rest lowercase letters.
    const int length = below(20) == 0 ? below(100000) : below(40);
    for (int i = 0; i < length; ++i) {
        text += static_cast<char>(below(4) == 0 ? randomByte() : 'a' + below(26));
    }
    return text;
}

std::string descriptionText(const std::string& vendor, const std::string& pattern,
                            const std::string& fileName)
{
    // A minimal description, with the three attribute values escaped into place.
    return "<?xml version=\"1.0\"?>\n<iolfw:IOLinkFWData xmlns:iolfw=\"urn:example\">"
           "<iolfw:MetaInfo iolfw:vendorId=\"" +
        xmlAttributeText(vendor) +
        "\">"
        "<iolfw:HardwareIdKeyCollection><iolfw:HardwareIdKey iolfw:idPattern=\"" +
        xmlAttributeText(pattern) +
        "\"/></iolfw:HardwareIdKeyCollection></iolfw:MetaInfo>"
        "<iolfw:Blob iolfw:fileName=\"" +
        xmlAttributeText(fileName) + "\"/></iolfw:IOLinkFWData>\n";
}

void mutateXml(std::string& xml)
{
    // Characters with meaning in XML; sizeof minus one leaves out the terminating zero in the
    // draws.
    static const char kSignificant[] = "<>&;\"'=/![]-?:# \n";
    // One to four edits are made.
    for (int edits = below(4); edits >= 0 && !xml.empty(); --edits) {
        switch (below(5)) {
        case 0: xml[pick(xml.size())] = kSignificant[pick(sizeof kSignificant - 1)]; break;
        case 1: xml.insert(pick(xml.size() + 1), 1, kSignificant[pick(sizeof kSignificant - 1)]); break;
        case 2: xml.resize(pick(xml.size() + 1)); break;
        case 3: {  // a repeated element or attribute
            const size_t from = pick(xml.size());
            const size_t length = std::min<size_t>(pick(80) + 1, xml.size() - from);
            xml.insert(pick(xml.size() + 1), xml.substr(from, length));
            break;
        }
        default: xml[pick(xml.size())] = static_cast<char>(randomByte());
        }
    }
}

void fuzzDescription(const std::filesystem::path& folder)
{
    // Half the time text from the piece list, otherwise the decimal form of a random 32-bit value.
    const std::string vendor = below(2) ? randomNumberText() : std::to_string(static_cast<int32_t>(rng()));
    const std::string pattern = below(4) ? "SD200-HW-A1" : randomText();
    const std::string fileName = below(4) ? "fw.bin" : randomText();
    std::string xml = descriptionText(vendor, pattern, fileName);
    // One description in three is mutated; only the others are checked against referenceDecimal.
    const bool mutated = below(3) == 0;
    if (mutated) {
        // One mutated description in eight is buried 0 to 199, or 0 to 19999, elements deep.
        if (below(8) == 0) {  // the description buried deep in elements
            const int depth = below(2) ? below(200) : below(20000);
            std::string open;
            std::string close;
            for (int i = 0; i < depth; ++i) {
                open += "<d>";
                close += "</d>";
            }
            // The wrapping replaces everything before the root element, the XML declaration
            // included, since a declaration may only come first.
            xml = open + xml.substr(xml.find("<iolfw:IOLinkFWData")) + close;
        }
        mutateXml(xml);
    }
    const auto file = folder / "fw.xml";
    // The temporary stream is flushed and closed at the end of this statement, before the file is
    // read.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << xml;
    const DescriptionRead read = readFirmwareDescription(file);
    if (!mutated) {
        const std::string stored = vendor.substr(0, vendor.find('\0'));
        const std::optional<int32_t> expected = referenceDecimal(stored);
        // The read must succeed exactly when the reference rule accepts the vendor text.
        check(read.result.getResult() == expected.has_value(), "vendor id taken or refused against the rule");
        if (expected && read.result.getResult()) {
            check(read.description.vendorId == *expected, "vendor id read wrong");
        }
    }
    // A refusal must come with a message.
    check(read.result.getResult() || !read.result.getMessage().empty(),
          "failed description read without a message");

    // Compares the parser directly with the reference on a fresh text.
    const std::string number = randomNumberText();
    const std::optional<int32_t> parsed = parseDecimalInt32(number);
    const std::optional<int32_t> expected = referenceDecimal(number);
    check(parsed == expected, "decimal parser disagrees with the rule");
}

// --- Firmware package -------------------------------------------------------------------------

std::vector<uint8_t> readBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Built once in main and reused as mutation templates by every fuzzPackage round.
std::vector<std::vector<uint8_t>> packageTemplates(const std::filesystem::path& folder)
{
    const auto file = folder / "template.zip";
    // 3000 random bytes, which barely compress.
    std::string image(3000, '\0');
    for (char& c : image) {
        c = static_cast<char>(randomByte());
    }
    const std::string xml = descriptionText("4120", "SD200-HW-A1", "fw.bin");
    // Six sets: a normal package, one that inflates far, an empty image beside an extra file, an
    // entry named with a parent folder, and two without any description.
    const std::vector<std::vector<ArchiveEntry>> sets = {
        {{"fw.xml", xml}, {"fw.bin", image}},
        {{"fw.xml", xml}, {"fw.bin", std::string(20000, 'Z')}},  // compresses well: inflates far
        {{"fw.xml", xml}, {"fw.bin", ""}, {"note.txt", "x"}},
        {{"fw.xml", xml}, {"../fw.bin", "evil"}},
        {{"name with spaces and \xC3\xA9.bin", "unusual name"}},
        {{std::string(200, 'n'), "long name"}},
    };
    std::vector<std::vector<uint8_t>> templates;
    for (const auto& entries : sets) {
        // All archives pass through one file, read back after each write and removed at the end.
        writeArchive(file, entries);
        templates.push_back(readBytes(file));
    }
    std::filesystem::remove(file);
    return templates;
}

// Entries written anywhere but directly into the target folder, or more than the limit.
void checkUnpacked(const std::filesystem::path& root, const std::filesystem::path& target)
{
    uint64_t total = 0;
    std::error_code error;
    // The error_code overloads do not throw; a folder that cannot be read yields no entries.
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        const std::string name = entry.path().filename().string();
        // Only the package, the target folder and fw.xml may stand in the root; fw.xml is where
        // fuzzDescription writes.
        check(name == "package.zip" || name == "unpacked" || name == "fw.xml",
              "unpacking wrote beside its folder");
    }
    for (const auto& entry : std::filesystem::recursive_directory_iterator(target, error)) {
        check(entry.is_regular_file(error), "unpacking made something other than a plain file");
        // Nested folders are refused: each entry must sit directly in the target.
        check(entry.path().parent_path() == target, "unpacking wrote below its folder");
        check(isPlainFileName(entry.path().filename().string()),
              "unpacked file with a name that is not plain");
        total += entry.is_regular_file(error) ? entry.file_size(error) : 0;
    }
    // The sizes of all unpacked files together must stay within kMaxExtractedBytes.
    check(total <= kMaxExtractedBytes, "unpacked beyond the limit");
}

void fuzzPackage(const std::filesystem::path& root, const std::vector<std::vector<uint8_t>>& templates)
{
    // Zero to three rounds follow, each with up to eight edits.
    std::vector<uint8_t> archive = templates[pick(templates.size())];
    const int rounds = below(4);
    for (int i = 0; i < rounds; ++i) {
        mutate(archive, 8);
    }
    // One time in ten, four bytes anywhere become 0xFFFFFFFF or a random value, in the host's byte
    // order.
    if (below(10) == 0) {  // a 32-bit size or offset field set to an extreme
        if (archive.size() >= 4) {
            // Drawn from size minus 3 positions, so the four bytes starting at at stay inside the
            // archive.
            const size_t at = pick(archive.size() - 3);
            const uint32_t value = below(2) ? 0xFFFFFFFFu : static_cast<uint32_t>(rng());
            std::memcpy(&archive[at], &value, 4);
        }
    }
    const auto package = root / "package.zip";
    const auto target = root / "unpacked";
    {
        // Inside its own block, so the stream is closed and the package is complete on disk before
        // unpacking.
        std::ofstream out(package, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(archive.data()),
                  static_cast<std::streamsize>(archive.size()));
    }
    std::filesystem::create_directory(target);
    const Result unpacked = unpackFirmwarePackage(package, target);
    check(unpacked.getResult() || !unpacked.getMessage().empty(), "failed unpacking without a message");
    checkUnpacked(root, target);
    // A successfully unpacked description is read too, exercising the parser on what came out of
    // an archive.
    if (unpacked.getResult() && std::filesystem::exists(target / "fw.xml")) {
        (void)readFirmwareDescription(target / "fw.xml");
    }
    // Removed so that each round starts with an empty target.
    std::filesystem::remove_all(target);
}

// Swallows what the library reports per entry and per failure on the standard streams.
struct NullBuffer : std::streambuf {
    // Returning c rather than EOF reports success, so the streams stay usable while everything is
    // discarded.
    int overflow(int c) override { return c; }
};

}  // namespace

int main(int argc, char** argv)
{
    // The defaults are 3000 iterations, 20 seconds and a fixed seed; atol turns unreadable text
    // into 0.
    const long iterations = argc > 1 ? std::atol(argv[1]) : 3000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 20261212u;
    rng.seed(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

    NullBuffer null;
    // Only the C++ streams are redirected; check prints through stdio, so failures still show on
    // stderr.
    std::streambuf* const savedOut = std::cout.rdbuf(&null);
    std::streambuf* const savedErr = std::cerr.rdbuf(&null);

    LinkState& link = linkState();
    // The same counter serves device and port events.
    link.deviceEventCallback = countEvent;
    link.portEventCallback = countEvent;

    // Every one of the 256 codes is mapped once, before the random run.
    for (int code = 0; code < 256; ++code) {
        const uint32_t cycle = cycleTimeFromCode(static_cast<uint8_t>(code));
        check(cycle >= kMinCycleTimeUs && cycle <= kMaxCycleTimeUs, "cycle time code out of range");
        check(processDataLengthFromCode(static_cast<uint8_t>(code)) <= kMaxProcessDataLength,
              "process-data length code out of range");
    }

    const auto templates = answerTemplates();
    TemporaryFolder folder("fsn-iolink-fuzz");
    const auto packages = packageTemplates(folder.path());
    PseudoTerminal line;
    link.line.port = std::make_unique<SerialPort>();
    // Exit code 2 tells a failed set-up apart from fuzz failures, which give 1.
    if (!link.line.port->open(line.slavePath())) {
        std::fprintf(stderr, "fuzz: cannot open the pseudo-terminal %s\n", line.slavePath().c_str());
        return 2;
    }

    long done = 0;
    // The run ends at whichever bound comes first.
    for (; done < iterations && std::chrono::steady_clock::now() < end; ++done) {
        fuzzResponseHandler(templates);
        fuzzStartupParsers(templates);
        fuzzBlobAnswer();
        fuzzDescription(folder.path());
        fuzzPackage(folder.path(), packages);
        // The serial line runs every 64th iteration, and the start-up, which waits on the line,
        // every 500th; both include iteration 0.
        if (done % 64 == 0) {
            fuzzSerialLine(line, templates);
        }
        if (done % 500 == 0) {
            fuzzStartup(line, templates);
        }
    }
    closeSerialPort(link.line);
    link.deviceEventCallback = nullptr;
    link.portEventCallback = nullptr;

    std::cout.rdbuf(savedOut);
    std::cerr.rdbuf(savedErr);
    std::printf("fuzz: %ld iterations (seed %u), %d events reported, %ld of %ld start-ups found the master, "
                "%d failures\n",
                done, seed, eventsReported.load(), startups[0], startups[0] + startups[1], failures);
    return failures == 0 ? 0 : 1;
}
