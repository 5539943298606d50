// Mailbox transport over SM0 (master -> device) and SM1 (device -> master). A message is always
// written with the full SM0 length, because the ESC marks the mailbox full only when its last
// byte is written. A read whose answer was lost has already emptied SM1; the device is then
// asked to post the message again (repeat request) instead of reading an empty mailbox.
// Status polls follow each other at once at first and slowly once a device takes its time, so
// that a quick answer is taken within a round trip and a slow one costs little CPU. A wait gives
// up only when a poll sent after its deadline still finds the mailbox not ready: a thread that a
// loaded host stalls past the deadline asks the device once more, which answered meanwhile.
#include <algorithm>
#include <thread>

#include "ethercat/master/CoeProtocol.h"
#include "ethercat/master/CpuRelax.h"
#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
constexpr uint8_t kSmMailboxFull = 0x08;
constexpr uint8_t kSmRepeat = 0x02;
// Spacing of the status polls of one wait. Most answers come within a few round trips, so for
// the first kPollAtOnceFor of a wait the polls follow each other at once, at least
// kPollSpacingMin apart (a link that answers within a microsecond, an in-process segment, would
// otherwise turn a wait into thousands of frames), without giving up the processor: a sleep that
// short wakes tens of microseconds late. After that the device is taking its time (a flash write,
// a slow application) and the polls sleep kPollSpacingSlow apart, so a long wait costs little CPU
// time beside the cycle thread.
constexpr auto kPollSpacingMin = std::chrono::microseconds(10);
constexpr auto kPollAtOnceFor = std::chrono::microseconds(300);
constexpr auto kPollSpacingSlow = std::chrono::microseconds(100);

class PollPacer {
public:
    // Waits until the next poll is due, `polled` being when the last one was sent.
    void wait(Clock::time_point polled)
    {
        if (polled - start_ < kPollAtOnceFor) {
            // Not yield(): on a loaded machine that hands the processor to another process for a
            // whole time slice, milliseconds instead of microseconds.
            while (Clock::now() < polled + kPollSpacingMin) cpuRelax();
        } else {
            std::this_thread::sleep_until(polled + kPollSpacingSlow);
        }
    }

private:
    Clock::time_point start_ = Clock::now();
};

bool mailboxUsable(uint16_t length)
{
    return length > kMailboxHeaderBytes && length <= EC_MAXMBX;
}

TransferError mailboxError(TransferErrorKind kind, uint16_t slave, uint32_t code = 0)
{
    TransferError error;
    error.kind = kind;
    error.service = TransferService::Mailbox;
    error.slave = slave;
    error.code = code;
    return error;
}

// A poll that ran out of time: the device answered it but its mailbox never got there, or the
// polls themselves went unanswered.
TransferError pollError(TransferErrorKind stuck, uint16_t slave, int lastWkc)
{
    if (lastWkc > 0) return mailboxError(stuck, slave);
    return wkcError(TransferService::Mailbox, slave, lastWkc);
}
}  // namespace

uint8_t nextMailboxCounter(uint8_t counter)
{
    return counter >= 7 ? 1 : static_cast<uint8_t>(counter + 1);
}

void mailboxHeader(ec_slavet& slave, uint8_t* mbx, uint16_t dataLength, MailboxType type)
{
    putU16(mbx, dataLength);
    putU16(mbx + 2, 0);
    mbx[4] = 0;
    slave.mbx_cnt = nextMailboxCounter(slave.mbx_cnt);
    mbx[5] = static_cast<uint8_t>(static_cast<uint8_t>(type) | slave.mbx_cnt << 4);
}

std::optional<uint16_t> mailboxLength(const ec_slavet& slave, const std::vector<uint8_t>& mbx)
{
    if (mbx.size() < static_cast<size_t>(kMailboxHeaderBytes)) return std::nullopt;
    uint16_t length = getU16(mbx.data());
    if (static_cast<size_t>(length) + kMailboxHeaderBytes > mbx.size() ||
        static_cast<size_t>(length) + kMailboxHeaderBytes > slave.mbx_rl)
        return std::nullopt;
    return length;
}

int mailboxSend(Context& ctx, uint16_t slave, std::vector<uint8_t>& mbx, int timeoutUs)
{
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxUsable(s.mbx_l)) return 0;
    mbx.resize(s.mbx_l, 0);
    auto end = Clock::now() + std::chrono::microseconds(timeoutUs);
    PollPacer pacer;
    for (;;) {
        const auto polled = Clock::now();
        uint8_t status = 0;
        int wkc =
            transfer(ctx.exchange, Command::FPRD, s.configadr, kRegSm0Status, &status, 1, EC_TIMEOUTRET);
        if (wkc > 0 && !(status & kSmMailboxFull)) break;
        if (polled >= end) {
            ctx.fail(pollError(TransferErrorKind::MailboxFull, slave, wkc));
            return 0;
        }
        pacer.wait(polled);
    }
    // Sent again every few milliseconds while unanswered, until the send's deadline: a device that
    // misses a few frames in a row (a stalled segment) still gets the message.
    int transmissions = 0;
    int wkc = transfer(ctx.exchange, Command::FPWR, s.configadr, s.mbx_wo, mbx.data(), s.mbx_l,
                       microsecondsLeft(end, EC_TIMEOUTRET3), &transmissions);
    // SM0 was empty and only the master writes it: a copy sent again that finds it full (not
    // counted) means an earlier copy got in and only its answer was lost. The device drops a
    // second copy by its mailbox counter should it get in too.
    if (wkc == 0 && transmissions > 1) wkc = 1;
    if (wkc <= 0) {
        ctx.fail(wkcError(TransferService::Mailbox, slave, wkc));
        return 0;
    }
    return wkc;
}

int mailboxSendNext(Context& ctx, uint16_t slave, std::vector<uint8_t>& mbx, int timeoutUs)
{
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxUsable(s.mbx_l)) return 0;
    mbx.resize(s.mbx_l, 0);
    const auto start = Clock::now();
    int transmissions = 0;
    int wkc = transfer(ctx.exchange, Command::FPWR, s.configadr, s.mbx_wo, mbx.data(), s.mbx_l,
                       EC_TIMEOUTRET3, &transmissions);
    if (wkc > 0) return wkc;
    // SM0 was empty (the device answered the message before this one): a copy sent again that
    // finds it full means an earlier copy got in, as in mailboxSend.
    if (wkc == 0 && transmissions > 1) return 1;
    // Not taken after all, or not answered: the ordinary way, with the status polled first, in
    // what is left of the time. A copy that did get in unseen is dropped by its mailbox counter.
    const auto spentUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    return mailboxSend(ctx, slave, mbx, std::max(0, timeoutUs - static_cast<int>(spentUs)));
}

namespace {
// Lists an emergency or a mailbox error the device posted; false for any other message.
bool noteUnsolicited(Context& ctx, uint16_t slave, const std::vector<uint8_t>& mbx)
{
    if (mbx.size() < kMailboxHeaderBytes + 4u) return false;
    auto type = static_cast<MailboxType>(mbx[5] & 0x0F);
    if (type == MailboxType::Error) {
        ctx.fail(mailboxError(TransferErrorKind::MailboxError, slave, getU16(&mbx[8])));
        return true;
    }
    if (type == MailboxType::CoE && (getU16(&mbx[6]) >> kCoeServiceShift) == kCoeServiceEmergency) {
        ctx.fail(mailboxError(TransferErrorKind::Emergency, slave, getU16(&mbx[8])));
        return true;
    }
    return false;
}
}  // namespace

int mailboxReceive(Context& ctx, uint16_t slave, std::vector<uint8_t>& mbx, int timeoutUs)
{
    if (!ctx.validSlave(slave)) return 0;
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxUsable(s.mbx_rl)) return 0;
    auto end = Clock::now() + std::chrono::microseconds(timeoutUs);
    for (;;) {
        uint8_t sm1[2] = {};
        bool full = false;
        int pollWkc = 0;
        PollPacer pacer;
        for (;;) {
            const auto polled = Clock::now();
            pollWkc =
                transfer(ctx.exchange, Command::FPRD, s.configadr, kRegSm1Status, sm1, 2, EC_TIMEOUTRET);
            if (pollWkc > 0 && (sm1[0] & kSmMailboxFull)) {
                full = true;
                break;
            }
            if (polled >= end) break;
            pacer.wait(polled);
        }
        if (!full) {
            ctx.fail(pollError(TransferErrorKind::NoAnswer, slave, pollWkc));
            return EC_TIMEOUT;
        }
        mbx.assign(s.mbx_rl, 0);
        int wkc = transfer(ctx.exchange, Command::FPRD, s.configadr, s.mbx_ro, mbx.data(), s.mbx_rl,
                           microsecondsLeft(end, EC_TIMEOUTRET3));
        if (wkc > 0) {
            if (noteUnsolicited(ctx, slave, mbx)) continue;
            return wkc;
        }
        if (wkc < 0 && Clock::now() >= end) {
            ctx.fail(wkcError(TransferService::Mailbox, slave, wkc));
            return wkc;
        }
        // The read emptied SM1 but its answer was lost: toggle the repeat request and wait until
        // the device acknowledges it with the message posted again.
        uint8_t activate = static_cast<uint8_t>(sm1[1] ^ kSmRepeat);
        const int repeatWkc = transfer(ctx.exchange, Command::FPWR, s.configadr, kRegSm1Activate, &activate,
                                       1, microsecondsLeft(end, EC_TIMEOUTRET3));
        if (repeatWkc <= 0) {
            ctx.fail(wkcError(TransferService::Mailbox, slave, repeatWkc));
            return 0;
        }
        PollPacer repeatPacer;
        for (;;) {
            const auto polled = Clock::now();
            uint8_t pdi = 0;
            if (transfer(ctx.exchange, Command::FPRD, s.configadr, kRegSm1PdiControl, &pdi, 1,
                         EC_TIMEOUTRET) > 0 &&
                (pdi & kSmRepeat) == (activate & kSmRepeat))
                break;
            if (polled >= end) {
                ctx.fail(mailboxError(TransferErrorKind::NoAnswer, slave));
                return EC_TIMEOUT;
            }
            repeatPacer.wait(polled);
        }
    }
}

void mailboxDrain(Context& ctx, uint16_t slave)
{
    if (!ctx.validSlave(slave)) return;
    ec_slavet& s = ctx.slave[slave];
    if (!mailboxUsable(s.mbx_rl)) return;
    uint8_t sm1[2] = {};
    if (transfer(ctx.exchange, Command::FPRD, s.configadr, kRegSm1Status, sm1, 2, EC_TIMEOUTRET) > 0 &&
        (sm1[0] & kSmMailboxFull)) {
        std::vector<uint8_t> discard(s.mbx_rl, 0);
        if (transfer(ctx.exchange, Command::FPRD, s.configadr, s.mbx_ro, discard.data(), s.mbx_rl,
                     EC_TIMEOUTRET) > 0)
            noteUnsolicited(ctx, slave, discard);
    }
}

}  // namespace ecmaster
