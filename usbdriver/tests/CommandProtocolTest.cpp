/*
 * Tests how an opened Zentrel handle sends commands, queues device events, carries MIDI both ways,
 * refuses requests and shares command replies with the driver's own commands. Each request is sent
 * with control on the fixture's handle. Its result (done, status, bytes, output) is checked either
 * at once or after advanceMs moves the stepped clock so the simulated device `z` can answer.
 * Device behaviour is steered through z->faults(), and the driver's device object is reached
 * directly through deviceObject for MIDI and internal commands.
 */
#include "ZentrelFixture.h"

#include <cstring>

namespace {

// Encodes little-endian, lowest byte first: 3 becomes {3, 0, 0, 0}, as the queue-limit request
// expects.
Bytes u32(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }

using CommandProtocolTest = OpenDeviceTest;

}  // namespace

// The first byte of each message is its code; `pending` says the request stays incomplete until
// the device's reply packet arrives.
TEST_F(CommandProtocolTest, SendCommandWaitsForItsReplyGoesOutDirectlyOrIsRefused) {
    struct Case {
        Bytes message;
        std::uint32_t status;
        bool pending;
    } cases[] = {
        {{13, 7}, 0, true},                                   // reply class: waits for packet 13
        {{11, 1}, 0, false},                                  // direct: the write's status
        {{2}, status(STATUS_INVALID_PARAMETER), false},       // device events are refused
        {{7, 0}, status(STATUS_INVALID_PARAMETER), false},    // MIDI goes through its own request
        {{16}, status(STATUS_INVALID_PARAMETER), false},      // not enabled on the Zentrel
    };
    for (const Case& c : cases) {
        auto r = control(*handle, IOCTL_USB_SEND_COMMAND, c.message, 16);
        EXPECT_EQ(r->done, !c.pending) << int(c.message[0]);
        EXPECT_EQ(r->status, c.status);
        // Only the waiting case goes on: it completes once the device's reply to code 13 has come
        // in.
        if (!c.pending) continue;
        advanceMs(10);
        ASSERT_TRUE(r->done);
        EXPECT_EQ(r->status, 0u);
        EXPECT_EQ(r->bytes, 2u);
        EXPECT_EQ(Bytes(r->output.begin(), r->output.begin() + 2), (Bytes{13, 7})) << "the packet from its code on";
    }
    // The last message the device received is the direct one, so none of the refused messages sent
    // after it reached the device.
    EXPECT_EQ(z->messages().back(), (Bytes{11, 1}));
}

// Both ends of a 600-byte message are marked, so a cut or truncated write would not match what the
// device received; the output capacity is only 4.
TEST_F(CommandProtocolTest, LongCommandsGoOutWhole) {
    for (std::uint8_t code : {std::uint8_t{11}, std::uint8_t{13}}) {  // direct, then waiting for its reply
        Bytes message(600, 0x5A);
        message[0] = code;
        message.back() = 0xA5;
        auto r = control(*handle, IOCTL_USB_SEND_COMMAND, message, 4);
        advanceMs(10);
        EXPECT_EQ(z->messages().back(), message) << int(code);
        if (code == 11) {
            EXPECT_EQ(r->status, 0u) << "a success means every byte went out";
        }
        // The code 13 request may still wait for its reply, so it is cancelled before the next
        // round.
        if (!r->done) handle->cancel(r->id);
    }
}

TEST_F(CommandProtocolTest, APendingCommandEndsWithItsHandleOrByCancel) {
    // With codes 13 and 18 unanswered, 600 ms passes, which is longer than the 500 ms the driver's
    // own commands wait, and both requests still stay pending.
    z->faults().silentCodes = {13, 18};
    auto cancelled = control(*handle, IOCTL_USB_SEND_COMMAND, {13}, 4);
    auto closed = control(*handle, IOCTL_USB_SEND_COMMAND, {18}, 4);
    advanceMs(600);
    EXPECT_FALSE(cancelled->done || closed->done) << "no time-out for a user's command";
    handle->cancel(cancelled->id);
    EXPECT_EQ(cancelled->status, status(STATUS_CANCELLED));
    // Closing the handle cancels the command still pending on it.
    handle->close();
    EXPECT_EQ(closed->status, status(STATUS_CANCELLED));
}

TEST_F(CommandProtocolTest, EventsWaitInTheHandlesQueueUpToItsLimit) {
    // A limit of 0 and one of 101 are refused; 3 is accepted.
    EXPECT_EQ(control(*handle, IOCTL_USB_SET_EVENT_QUEUE_LIMIT, u32(0))->status, status(STATUS_INVALID_PARAMETER));
    EXPECT_EQ(control(*handle, IOCTL_USB_SET_EVENT_QUEUE_LIMIT, u32(101))->status, status(STATUS_INVALID_PARAMETER));
    EXPECT_EQ(control(*handle, IOCTL_USB_SET_EVENT_QUEUE_LIMIT, u32(3))->status, 0u);
    // Five events arrive against a limit of 3; only the oldest three, {3,1} to {3,3}, are kept.
    // Code 21 arrives with the queue already full.
    for (std::uint8_t i = 1; i <= 5; ++i) z->sendPacket({3, i});
    z->sendPacket({19, 9});  // dropped by the driver
    z->sendPacket({21, 9});
    advanceMs(10);
    std::vector<Bytes> read;
    // Three reads take the queued events. The fourth finds the queue empty and stays pending until
    // cancelling event reads aborts it.
    for (int i = 0; i < 4; ++i) {
        auto r = control(*handle, IOCTL_USB_READ_EVENT, {}, 8);
        if (!r->done) {
            control(*handle, IOCTL_USB_CANCEL_EVENT_READS);
            EXPECT_EQ(r->status, status(STATUS_REQUEST_ABORTED));
            break;
        }
        read.emplace_back(r->output.begin(), r->output.begin() + r->bytes);
    }
    EXPECT_EQ(read, (std::vector<Bytes>{{3, 1}, {3, 2}, {3, 3}}));
}

TEST_F(CommandProtocolTest, PendingReadsOfEveryHandleReceiveTheSameEventTimeStamped) {
    auto second = open();
    // Both reads are pending on different handles before the packet arrives, so each must get its
    // own copy.
    auto bare = control(*handle, IOCTL_USB_READ_EVENT, {}, 8);
    auto stamped = control(*second, IOCTL_USB_READ_EVENTS, {}, 64);
    const LONGLONG sent = platform::Clock::now();
    z->sendPacket({4, 1, 2, 3, 4, 5});
    advanceMs(10);
    ASSERT_TRUE(bare->done && stamped->done);
    EXPECT_EQ(Bytes(bare->output.begin(), bare->output.begin() + bare->bytes), (Bytes{4, 1, 2, 3, 4, 5}));
    // 22 bytes = 4 for the count, 4 for the byte count, 8 for the time stamp and 6 for the packet.
    ASSERT_EQ(stamped->bytes, 22u);
    std::uint32_t count, byteCount;
    LONGLONG stamp;
    std::memcpy(&count, &stamped->output[0], 4);
    std::memcpy(&byteCount, &stamped->output[4], 4);
    std::memcpy(&stamp, &stamped->output[8], 8);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(byteCount, 6u);
    EXPECT_GT(stamp, sent) << "performance-counter ticks of the packet's arrival";
    EXPECT_EQ(Bytes(stamped->output.begin() + 16, stamped->output.begin() + 22), (Bytes{4, 1, 2, 3, 4, 5}));
}

TEST_F(CommandProtocolTest, MidiGoesBothWays) {
    auto in = control(*handle, IOCTL_USB_READ_EVENT, {}, 16);
    // Incoming MIDI arrives as an ordinary event packet with code 6.
    z->sendPacket({6, 0, 3, 0x90, 60, 100});
    advanceMs(10);
    EXPECT_EQ(Bytes(in->output.begin(), in->output.begin() + in->bytes), (Bytes{6, 0, 3, 0x90, 60, 100}));

    // The input is port, length, then the MIDI bytes; the device receives it prefixed with code 7.
    auto out = control(*handle, IOCTL_USB_SEND_MIDI, {0, 3, 0x80, 60, 0});
    advanceMs(10);
    EXPECT_EQ(out->status, 0u);
    EXPECT_EQ(z->midiOut(), (std::vector<Bytes>{{7, 0, 3, 0x80, 60, 0}}));
    EXPECT_EQ(control(*handle, IOCTL_USB_SEND_MIDI, {1, 1, 0xF8})->status, status(STATUS_INVALID_PARAMETER))
        << "the Zentrel has one MIDI output port";
    // A length of 5 with only one MIDI byte following is refused.
    EXPECT_EQ(control(*handle, IOCTL_USB_SEND_MIDI, {0, 5, 0xF8})->status, status(STATUS_INVALID_PARAMETER));
}

TEST_F(CommandProtocolTest, The50thMidiWriteInFlightIsWrittenSynchronously) {
    QV::ZT1::Device* device = deviceObject(*z);
    const UCHAR message[4] = {7, 0, 1, 0xF8};
    const platform::Ticks t0 = platform::Clock::now();
    // The message already carries code 7, since the device's method is called directly.
    for (int i = 0; i < 49; ++i) EXPECT_EQ(device->sendMIDIMessage(message, 4), STATUS_SUCCESS);
    EXPECT_EQ(platform::Clock::now(), t0) << "49 writes queued, none waited for";
    EXPECT_EQ(device->sendMIDIMessage(message, 4), STATUS_SUCCESS);
    EXPECT_GT(platform::Clock::now(), t0) << "the 50th waited for the device";
    // After 5 ms the queued writes have drained, so the 51st goes out without waiting; all 51
    // reach the device.
    advanceMs(5);
    EXPECT_EQ(device->sendMIDIMessage(message, 4), STATUS_SUCCESS);
    EXPECT_EQ(z->midiOut().size(), 51u);
}

TEST_F(CommandProtocolTest, MidiWritesNeverWaitAtDispatchLevelAndFailedSubmissionsDoNotCount) {
    QV::ZT1::Device* device = deviceObject(*z);
    const UCHAR message[4] = {7, 0, 1, 0xF8};
    // Submissions that fail (no memory for the request) leave no write counted in flight...
    platform::kernel::testing::failPoolAllocations(0, 60);
    // Every pool allocation fails here, so each send fails. If these sends counted as in flight,
    // 60 of them would pass the 50-write mark and the next send would wait.
    for (int i = 0; i < 60; ++i) EXPECT_EQ(device->sendMIDIMessage(message, 4), STATUS_INSUFFICIENT_RESOURCES);
    platform::kernel::testing::failPoolAllocations(0, 0);
    const platform::Ticks t0 = platform::Clock::now();
    EXPECT_EQ(device->sendMIDIMessage(message, 4), STATUS_SUCCESS);
    EXPECT_EQ(platform::Clock::now(), t0) << "queued, not written synchronously";
    // ...and at dispatch level 60 writes in a row are queued, none waited for.
    KIRQL old;
    // Waiting is not possible at DISPATCH_LEVEL, so even 60 writes in a row, more than 50, are all
    // queued.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    for (int i = 0; i < 60; ++i) EXPECT_EQ(device->sendMIDIMessage(message, 4), STATUS_SUCCESS);
    KeLowerIrql(old);
    advanceMs(10);
    // 1 write before raising the level plus 60 at dispatch level.
    EXPECT_EQ(z->midiOut().size(), 61u);
}

TEST_F(CommandProtocolTest, RequestsNoLayerHandlesAreInvalidAndTheFirmwareLoadRequestIsRefused) {
    // Each code here is answered as an invalid device request.
    for (std::uint32_t code : {IOCTL_USB_READ_PACKETS, IOCTL_USB_REJECTED, 0x80870000u | (0x999 << 2), 0x00220004u})
        EXPECT_EQ(control(*handle, code)->status, status(STATUS_INVALID_DEVICE_REQUEST)) << std::hex << code;

    Bytes load = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0xA0, 0x00, 0xE6, 0, 0, 1, 0, 1};  // CPUCS <- 1
    // The control transfer is refused, and the device sees no firmware write at all.
    EXPECT_EQ(control(*handle, IOCTL_USB_CONTROL_TRANSFER, load)->status, status(STATUS_ACCESS_DENIED));
    EXPECT_TRUE(z->firmwareWrites().empty());

    auto version = control(*handle, IOCTL_USB_GET_DRIVER_VERSION, {}, 12);
    EXPECT_EQ(version->output, (Bytes{2, 0, 3, 1, 0, 0, 0, 0, 0, 0, 0, 0}));
    auto info = control(*handle, IOCTL_USB_GET_DEVICE_INFO, {}, 420);
    EXPECT_EQ(info->bytes, 420u);
    // The serial number is a NUL-terminated string at byte 44 of the 420-byte info block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info->output[44])), "ZT1-00042");
}

TEST_F(CommandProtocolTest, OpeningWithAFileNameFailsAndHandlesCloseCleanly) {
    std::uint32_t s = 0;
    // Opening with a file name is refused with STATUS_INVALID_DEVICE_REQUEST.
    EXPECT_FALSE(open(u"\\name", &s));
    EXPECT_EQ(s, status(STATUS_INVALID_DEVICE_REQUEST));
    // Repeated opens each get a handle, and each close cancels the read left pending on it.
    for (int i = 0; i < 3; ++i) {
        auto h = open();
        ASSERT_TRUE(h);
        auto pending = control(*h, IOCTL_USB_READ_EVENT, {}, 8);
        h->close();
        EXPECT_EQ(pending->status, status(STATUS_CANCELLED));
    }
}

TEST_F(CommandProtocolTest, TheDriversOwnCommandTakesItsReplyBeforeAnyPendingRequest) {
    z->faults().silentCodes = {13};
    auto user = control(*handle, IOCTL_USB_SEND_COMMAND, {13}, 8);
    auto read = control(*handle, IOCTL_USB_READ_EVENT, {}, 8);
    // The reply arrives 3 ms later, while sendInternalCommand is blocked waiting for it.
    platform::Clock::schedule(platform::Clock::now() + 3 * platform::kTicksPerMillisecond,
                              [this] { z->sendPacket({13, 5, 6}); });
    UCHAR reply[2] = {};
    const UCHAR message[1] = {13};
    EXPECT_EQ(deviceObject(*z)->sendInternalCommand(message, 1, reply, sizeof reply), STATUS_SUCCESS);
    // The 3-byte reply is cut to the 2 bytes the caller's buffer holds.
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{13, 5})) << "cut to the capacity";
    advanceMs(10);
    EXPECT_FALSE(user->done || read->done) << "a reply goes nowhere else";
}

TEST_F(CommandProtocolTest, AReplyLaterThan500MsTimesOutAndIsRoutedLikeAnyPacket) {
    // The user's command 13 goes unanswered. The driver's own command then gets its reply only
    // after 600 ms, past its 500 ms wait.
    z->faults().silentCodes = {13};
    auto user = control(*handle, IOCTL_USB_SEND_COMMAND, {13}, 8);
    z->faults().silentCodes.clear();
    z->faults().lateReply = 600 * platform::kTicksPerMillisecond;
    UCHAR reply[4] = {};
    const UCHAR message[2] = {13, 9};
    EXPECT_EQ(deviceObject(*z)->sendInternalCommand(message, 2, reply, sizeof reply), STATUS_IO_TIMEOUT);
    EXPECT_TRUE(reported("sendInternalCommand: KeWaitForSingleObject() failed with status 102 (TIMEOUT)!"));
    // The clock then stands at about 700 ms, so the 600 ms reply has arrived. It goes to the
    // pending user command, and the internal reply buffer stays zeroed.
    advanceMs(200);
    ASSERT_TRUE(user->done) << "the late reply answers the user's pending command";
    EXPECT_EQ(Bytes(user->output.begin(), user->output.begin() + user->bytes), (Bytes{13, 9}));
    EXPECT_EQ(Bytes(reply, reply + 4), (Bytes{0, 0, 0, 0}));
}
