// A bounded fuzz run of everything that parses bytes from the wire: frame decoding, the SII
// parsers and the mailbox protocols (SDO, SDO information, FoE). Replies are built from valid
// templates with random mutations, so most of them get past the outer checks and reach the
// inner parsers. Guard bytes around every caller buffer catch writes past its size; the
// sanitizer build catches the rest.
//
// usage: ethercat_master_fuzz [ITERATIONS] [SECONDS] [SEED]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "ethercat/master/MasterContext.h"

using namespace ecmaster;

namespace {

// One generator, seeded in main, makes every random choice, so a given seed replays the same
// inputs.
std::mt19937 rng;
// Uniform integer in 0..n-1; n must be at least 1.
int below(int n)
{
    return std::uniform_int_distribution<int>(0, n - 1)(rng);
}

// Applies one to four edits: overwrite a byte, flip one bit, truncate to any length including
// zero, append up to 63 copies of one random byte, or write a 16-bit field of 0xFFFF or below
// 2048. Editing stops once the vector is empty.
void mutate(std::vector<uint8_t>& v)
{
    int edits = 1 + below(4);
    for (int i = 0; i < edits && !v.empty(); ++i) {
        switch (below(5)) {
        case 0:
            v[static_cast<size_t>(below(static_cast<int>(v.size())))] = static_cast<uint8_t>(below(256));
            break;
        case 1:
            v[static_cast<size_t>(below(static_cast<int>(v.size())))] ^= static_cast<uint8_t>(1 << below(8));
            break;
        case 2: v.resize(static_cast<size_t>(below(static_cast<int>(v.size()) + 1))); break;
        case 3: v.resize(v.size() + static_cast<size_t>(below(64)), static_cast<uint8_t>(below(256))); break;
        default: {  // a length-like field set to an extreme
            if (v.size() >= 2) {
                // The offset leaves room for both bytes of the 16-bit field.
                size_t at = static_cast<size_t>(below(static_cast<int>(v.size()) - 1));
                uint16_t value = below(2) ? 0xFFFF : static_cast<uint16_t>(below(2048));
                putU16(&v[at], value);
            }
        }
        }
    }
}

std::vector<uint8_t> loadImage(const char* name)
{
    // Reads the whole image file as bytes; an empty or missing image ends the run with status 2,
    // since the SII checks need real images.
    std::ifstream in(std::string(FSN_SII_FOLDER) + name, std::ios::binary);
    std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), {}};
    if (image.empty()) {
        std::fprintf(stderr, "fuzz: cannot read the SII image %s%s\n", FSN_SII_FOLDER, name);
        std::exit(2);
    }
    return image;
}

// Mailbox replies of a 128-byte mailbox: mailbox header + body, of every kind the master reads.
std::vector<std::vector<uint8_t>> mailboxTemplates()
{
    // Wraps a body in a 6-byte mailbox header, with the body length in bytes 0-1 and the type in
    // byte 5, then pads the message to 128 bytes.
    auto message = [](uint8_t type, std::vector<uint8_t> body) {
        std::vector<uint8_t> m(6, 0);
        putU16(m.data(), static_cast<uint16_t>(body.size()));
        m[5] = type;
        m.insert(m.end(), body.begin(), body.end());
        m.resize(128, 0);
        return m;
    };
    std::vector<uint8_t> normal{0x00, 0x30, 0x41, 0x00, 0x20, 0x00, 0x00, 0x02, 0x00, 0x00};
    // 10 header bytes plus 112 data bytes fill the 122 bytes left after the mailbox header.
    normal.resize(10 + 112, 0x5A);
    std::vector<uint8_t> segment{0x00, 0x30, 0x00};
    segment.resize(3 + 119, 0x33);
    // An SDO information list reply carrying 50 index words after its header.
    std::vector<uint8_t> odList{0x00, 0x80, 0x82, 0x00, 0x02, 0x00, 0x01, 0x00};
    for (int i = 0; i < 50; ++i) {
        odList.push_back(static_cast<uint8_t>(i));
        odList.push_back(0x10);
    }
    // FoE data packet 1, filled to the mailbox size with 116 data bytes.
    std::vector<uint8_t> foeData{0x03, 0x00, 0x01, 0x00, 0x00, 0x00};
    foeData.resize(6 + 116, 0x77);
    // One template per reply kind the master reads, including an emergency and a type-0 message,
    // so each parser starts from input it accepts before mutation.
    return {
        message(3, {0x00, 0x30, 0x4B, 0x00, 0x20, 0x00, 0x34, 0x12, 0x00, 0x00}),  // expedited
        message(3, normal),
        message(3, segment),
        message(3, {0x00, 0x30, 0x60, 0x00, 0x20, 0x00, 0, 0, 0, 0}),  // download response
        message(3, {0x00, 0x30, 0x20, 0, 0, 0, 0, 0, 0, 0}),           // segment download response
        message(3, {0x00, 0x20, 0x80, 0x00, 0x20, 0x00, 0x00, 0x00, 0x02, 0x06}),
        message(3, odList),
        message(3, {0x00, 0x80, 0x04, 0, 0, 0, 0x00, 0x20, 0x07, 0x00, 0x02, 0x07, 'N', 'a', 'm', 'e'}),
        message(3, {0x00, 0x80, 0x06, 0, 0, 0, 0x00, 0x20, 0x01, 0x07, 0x07, 0, 32, 0, 7, 0, 'E'}),
        message(3, {0x00, 0x80, 0x07, 0, 0, 0, 0x00, 0x00, 0x00, 0x08}),
        message(4, foeData),
        message(4, {0x04, 0x00, 0x00, 0x00, 0x00, 0x00}),
        message(4, {0x05, 0x00, 0x01, 0x80, 0x00, 0x00}),
        message(4, {0x06, 0x00, 0x00, 0x00, 0x00, 0x00}),
        message(0, {0x01, 0x00, 0x02, 0x00}),
        message(3, {0x00, 0x10, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0}),  // emergency
    };
}

// Answers every request frame with the same frame, its datagram data replaced by random or
// template bytes: register polls see random status bits, mailbox reads see mutated replies.
struct RandomDevice {
    // Built once per device; respond copies a template before mutating it.
    std::vector<std::vector<uint8_t>> templates = mailboxTemplates();
    std::optional<std::vector<uint8_t>> respond(std::vector<uint8_t> frame)
    {
        // About one frame in 50 gets no reply at all.
        if (below(50) == 0) return std::nullopt;
        auto decoded = decodeFrame(frame);
        if (!decoded) return std::nullopt;
        // Datagrams start 16 bytes into the frame; each has a 10-byte header, its data and a
        // 2-byte working counter, so the next one starts 12 + len bytes later.
        size_t at = 16;
        for (const auto& d : decoded->datagrams) {
            size_t len = d.data.size();
            uint8_t* data = &frame[at + 10];
            // Datagrams of 64 bytes or more get a template, mutated two times in three and
            // zero-filled past its end; shorter ones get random bytes.
            if (len >= 64) {
                auto reply = templates[static_cast<size_t>(below(static_cast<int>(templates.size())))];
                if (below(3)) mutate(reply);
                std::memset(data, 0, len);
                std::memcpy(data, reply.data(), std::min(len, reply.size()));
            } else {
                for (size_t i = 0; i < len; ++i) data[i] = static_cast<uint8_t>(below(256));
                // Half the time byte 0 is forced to 0x08 or 0x00, so polls often see plain full or
                // empty values.
                if (len >= 1 && below(2))
                    data[0] = static_cast<uint8_t>(below(2) ? 0x08 : 0x00);  // SM full / empty
            }
            // The working counter is 1 three times in four, otherwise 0, 1 or 2.
            putU16(&frame[at + 10 + len], static_cast<uint16_t>(below(4) ? 1 : below(3)));
            at += 12 + len;
        }
        // One frame in 20 is mutated as a whole after the datagram edits, breaking the framing
        // itself.
        if (below(20) == 0) mutate(frame);
        return frame;
    }
};

// Puts the caller's buffer between two 32-byte guards filled with 0xA5; intact returns false if
// any guard byte changed, catching writes just before or past the buffer.
struct Guarded {
    static constexpr size_t kGuard = 32;
    std::vector<uint8_t> bytes;
    size_t size;
    explicit Guarded(size_t n) : bytes(n + 2 * kGuard, 0xA5), size(n) {}
    uint8_t* data() { return bytes.data() + kGuard; }
    bool intact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (bytes[i] != 0xA5 || bytes[kGuard + size + i] != 0xA5) return false;
        return true;
    }
};

// Counts failed checks; the exit status is 1 if any occurred.
int failures = 0;
void check(bool ok, const char* what)
{
    if (!ok) {
        ++failures;
        std::fprintf(stderr, "fuzz: %s\n", what);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Defaults are 3000 iterations, 20 seconds and a fixed seed; the run stops at whichever limit
    // comes first.
    const long iterations = argc > 1 ? std::atol(argv[1]) : 3000;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atol(argv[3])) : 20261211u;
    rng.seed(seed);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

    std::vector<std::vector<uint8_t>> images{loadImage("ek1100.bin"), loadImage("el2004.bin"),
                                             loadImage("akd-servo-drive.bin")};
    RandomDevice device;
    // Every frame the master sends is answered by the random device through the in-memory
    // transport.
    MemoryTransport link([&](std::vector<uint8_t> f) { return device.respond(std::move(f)); });
    auto ctx = std::make_unique<Context>();
    ctx->exchange.attach(&link);
    // One CoE and FoE device with 128-byte mailboxes is set up by hand, so every iteration goes
    // straight to the protocol code without enumeration.
    ctx->slavecount = 1;
    ec_slavet& s = ctx->slave[1];
    s.configadr = 0x1001;
    s.mbx_l = s.mbx_rl = 128;
    s.mbx_wo = 0x1000;
    s.mbx_ro = 0x1080;
    s.mbx_proto = ECT_MBXPROT_COE | ECT_MBXPROT_FOE;
    // 3 ms keeps iterations quick when replies are dropped or rejected.
    constexpr int kTimeoutUs = 3000;

    long done = 0;
    for (; done < iterations && std::chrono::steady_clock::now() < end; ++done) {
        // Frames.
        Datagram d{Command::LRW, 0, 0, std::vector<uint8_t>(static_cast<size_t>(below(80)))};
        // Encodes a valid LRW frame with 0 to 79 data bytes and mutates it; any decoded datagram
        // must fit in the frame it came from.
        auto frame = *encodeFrame({&d, 1}, static_cast<uint8_t>(below(16)), 1);
        mutate(frame);
        if (auto decoded = decodeFrame(frame))
            for (const auto& dg : decoded->datagrams)
                check(dg.data.size() <= frame.size(), "datagram larger than frame");

        // SII.
        auto image = images[static_cast<size_t>(below(3))];
        // Eight mutation rounds per image feed the SII parsers broken sections; their results must
        // stay within the fixed table sizes.
        for (int k = 0; k < 8; ++k) mutate(image);
        SiiImage sii(image);
        ec_slavet slave{};
        ec_eepromPDOt pdo{};
        check(siiString(sii, static_cast<uint16_t>(below(12))).size() <= EC_MAXNAME, "string too long");
        siiGeneral(sii);
        check(siiSyncManagers(sii, slave) <= EC_MAXSM, "too many SMs");
        check(siiFmmus(sii, slave) <= EC_MAXFMMU, "too many FMMUs");
        siiPdo(sii, pdo, static_cast<uint8_t>(below(2)));
        check(pdo.nPDO < EC_MAXEEPDO, "PDO count beyond the table");

        // Mailbox protocols.
        switch (below(7)) {
        case 0: {
            // The buffer holds 0 to 299 bytes; the reported size must stay within it and both
            // guards intact.
            Guarded buffer(static_cast<size_t>(below(300)));
            int size = static_cast<int>(buffer.size);
            sdoRead(*ctx, 1, 0x2000, 0, below(2), &size, buffer.data(), kTimeoutUs);
            check(buffer.intact() && size >= 0 && static_cast<size_t>(size) <= buffer.size,
                  "SDO read overflow");
            break;
        }
        case 1: {
            std::vector<uint8_t> value(static_cast<size_t>(below(400)), 1);
            sdoWrite(*ctx, 1, 0x2000, 0, below(2), static_cast<int>(value.size()), value.data(), kTimeoutUs);
            break;
        }
        case 2: {
            auto list = std::make_unique<ec_ODlistt>();
            readOdList(*ctx, 1, list.get());
            check(list->Entries <= EC_MAXODLIST, "OD list overflow");
            // Entries is set to 1 so the description read of item 0 stays in range even when the
            // list read filled nothing.
            list->Entries = 1;
            readOdDescription(*ctx, 0, list.get());
            check(std::strlen(list->Name[0]) <= EC_MAXNAME, "object name too long");
            break;
        }
        case 3: {
            auto list = std::make_unique<ec_ODlistt>();
            auto entries = std::make_unique<ec_OElistt>();
            // Sets up a single-entry read of index 0x2000 with a random subindex.
            list->Slave = 1;
            list->Entries = 1;
            list->Index[0] = 0x2000;
            readOeSingle(*ctx, 0, static_cast<uint8_t>(below(256)), list.get(), entries.get());
            break;
        }
        case 4: {
            Guarded buffer(static_cast<size_t>(below(600)));
            int size = static_cast<int>(buffer.size);
            foeRead(*ctx, 1, "file", 0, &size, buffer.data(), kTimeoutUs);
            check(buffer.intact() && size >= 0 && static_cast<size_t>(size) <= buffer.size,
                  "FoE read overflow");
            break;
        }
        case 5: {
            // Write sizes from 0 to 599 bytes.
            std::vector<uint8_t> file(static_cast<size_t>(below(600)), 2);
            foeWrite(*ctx, 1, "file", 0, static_cast<int>(file.size()), file.data(), kTimeoutUs);
            break;
        }
        // Covers the state read and a state check with timeout 0.
        default: {
            readState(*ctx);
            stateCheck(*ctx, 1, EC_STATE_OPERATIONAL, 0);
        }
        }
    }
    // Detaches the in-memory link before the context and transport go out of scope.
    ctx->exchange.attach(nullptr);
    // Prints the seed, so a failing run can be repeated.
    std::printf("fuzz: %ld iterations (seed %u), %d failures\n", done, seed, failures);
    return failures == 0 ? 0 : 1;
}
