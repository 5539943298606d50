// Cyclic process data of a group: one frame per IO segment (LRW, or LWR + LRD for devices that
// cannot take LRW), sent together and collected afterwards. Only the input part of a reply goes
// back into the image: the outputs are the application's, and a reply damaged on the way must
// not change what is sent from then on. In the overlapped layout a segment's outputs and inputs
// share logical addresses: the outputs go out and the whole reply lands in the inputs' copy of
// the range. The cycle thread is the only user; the indexes it holds between send and receive
// stay out of the mailbox traffic's way. Send and receive each hold the layout lock, which the
// configuration calls hold too, so the cycle may run beside them.
#include "ethercat/master/EscRegisters.h"
#include "ethercat/master/MasterContext.h"

namespace ecmaster {

namespace {
constexpr auto kIndexWait = std::chrono::milliseconds(1);
}  // namespace

namespace {
// Takes the group's entries out of the pending list.
std::vector<PendingProcessData> takePending(Context& ctx, uint8_t g)
{
    std::lock_guard lock(ctx.processDataMutex);
    std::vector<PendingProcessData> mine, others;
    for (auto& p : ctx.pending) (p.group == g ? mine : others).push_back(p);
    ctx.pending.swap(others);
    return mine;
}
}  // namespace

int sendProcessData(Context& ctx)
{
    return sendProcessDataGroup(ctx, 0, false);
}

int receiveProcessData(Context& ctx, int timeoutUs)
{
    return receiveProcessDataGroup(ctx, 0, timeoutUs);
}

void dropPendingProcessData(Context& ctx, int g)
{
    std::lock_guard lock(ctx.processDataMutex);
    std::vector<PendingProcessData> kept;
    for (const auto& p : ctx.pending) {
        if (g < 0 || p.group == g)
            ctx.exchange.release(p.index);
        else
            kept.push_back(p);
    }
    ctx.pending.swap(kept);
}

int sendProcessDataGroup(Context& ctx, uint8_t g, bool overlap)
{
    if (g >= EC_MAXGROUP) return 0;
    std::lock_guard layout(ctx.layoutMutex);
    ec_groupt& group = ctx.group[g];
    if (group.outputs == nullptr || group.Obytes + group.Ibytes == 0 || group.nsegments == 0) return 0;
    for (const auto& p : takePending(ctx, g)) ctx.exchange.release(p.index);  // never collected: stale

    struct Piece {
        Command command;
        uint32_t offset;
        uint32_t length;
    };
    std::vector<Piece> pieces;
    if (overlap) {
        // Outputs and inputs each hold a copy of the one range.
        const uint32_t range = std::min(group.Obytes, group.Ibytes);
        uint32_t offset = 0;
        for (int i = 0; i < group.nsegments && i < EC_MAXIOSEGMENTS && offset < range; ++i) {
            uint32_t length = std::min(group.IOsegment[i], range - offset);
            if (length) {
                if (!group.blockLRW) {
                    pieces.push_back({Command::LRW, offset, length});
                } else {
                    pieces.push_back({Command::LWR, offset, length});
                    pieces.push_back({Command::LRD, offset, length});
                }
            }
            offset += group.IOsegment[i];
        }
    } else if (!group.blockLRW) {
        uint32_t offset = 0;
        for (int i = 0; i < group.nsegments && i < EC_MAXIOSEGMENTS; ++i) {
            if (group.IOsegment[i]) pieces.push_back({Command::LRW, offset, group.IOsegment[i]});
            offset += group.IOsegment[i];
        }
    } else {
        auto split = [&](Command command, uint32_t from, uint32_t length) {
            for (uint32_t done = 0; done < length;) {
                uint32_t n = std::min<uint32_t>(length - done, static_cast<uint32_t>(kMaxIoSegmentBytes));
                pieces.push_back({command, from + done, n});
                done += n;
            }
        };
        split(Command::LWR, 0, group.Obytes);
        split(Command::LRD, group.Obytes, group.Ibytes);
    }
    std::vector<PendingProcessData> sent;
    bool dcPending = group.hasdc && ctx.validSlave(group.DCnext);
    for (const auto& piece : pieces) {
        uint8_t* image = group.outputs + piece.offset;
        std::vector<Datagram> datagrams;
        std::vector<uint8_t> payload(piece.length, 0);
        const bool fromOutputs = !overlap || piece.command != Command::LRD;
        if (fromOutputs) std::copy(image, image + piece.length, payload.begin());
        datagrams.push_back(
            Datagram::logical(piece.command, group.logstartaddr + piece.offset, std::move(payload)));
        bool withDc = dcPending;
        if (withDc) {
            datagrams.push_back({Command::FRMW, ctx.slave[group.DCnext].configadr, kRegDcSystemTime,
                                 std::vector<uint8_t>(8, 0)});
            dcPending = false;
        }
        auto index = ctx.exchange.acquire(Clock::now() + kIndexWait);
        if (!index) break;
        ctx.exchange.transmit(*index, datagrams);
        const uint32_t outputBytes =
            piece.offset < group.Obytes ? std::min(piece.length, group.Obytes - piece.offset) : 0;
        PendingProcessData pending{*index,       image,
                                   piece.length, piece.command != Command::LWR,
                                   outputBytes,  piece.command == Command::LWR ? 2 : 1,
                                   withDc,       g};
        if (overlap) pending.inputImage = group.inputs + piece.offset;
        sent.push_back(pending);
    }
    std::lock_guard lock(ctx.processDataMutex);
    for (auto& p : sent) ctx.pending.push_back(p);
    return sent.empty() ? 0 : 1;
}

int receiveProcessDataGroup(Context& ctx, uint8_t g, int timeoutUs)
{
    std::lock_guard layout(ctx.layoutMutex);
    std::vector<PendingProcessData> mine = takePending(ctx, g);
    int wkc = 0;
    bool any = false;
    for (const auto& p : mine) {
        auto reply = ctx.exchange.await(p.index, Clock::now() + std::chrono::microseconds(timeoutUs));
        ctx.exchange.release(p.index);
        if (!reply) continue;
        any = true;
        const Datagram& d = reply->front();
        if (p.inputImage) {
            if (p.readsBack && d.data.size() >= p.length)
                std::copy(d.data.begin(), d.data.begin() + p.length, p.inputImage);
        } else if (p.readsBack && d.data.size() == p.length && p.outputBytes < p.length) {
            std::copy(d.data.begin() + p.outputBytes, d.data.end(), p.image + p.outputBytes);
        }
        wkc += d.wkc * p.wkcFactor;
        if (p.carriesDc && reply->size() > 1 && (*reply)[1].data.size() == 8)
            ctx.dcTime = static_cast<int64>(getU64((*reply)[1].data.data()));
    }
    return any ? wkc : EC_NOFRAME;
}

}  // namespace ecmaster
