#include "KernelFixture.h"

using platform::kernel::Kernel;
using Log = std::vector<std::string>;

using IoManagerTest = KernelTest;

TEST_F(IoManagerTest, OpenCreatesAFileObjectWithTheTextAfterTheInterfacePathAsItsName) {
    attach();
    std::u16string name;
    hooks().fileCreate = [&](WDFREQUEST r, WDFFILEOBJECT f) {
        PUNICODE_STRING s = WdfFileObjectGetFileName(f);
        name.assign(s->Buffer ? s->Buffer : u"", s->Length / 2);
        WdfRequestComplete(r, name.empty() ? STATUS_SUCCESS : STATUS_INVALID_DEVICE_REQUEST);
    };
    std::uint32_t status = 0;
    EXPECT_FALSE(open(u"\\extra", &status));
    EXPECT_EQ(name, u"\\extra");
    EXPECT_EQ(status, static_cast<std::uint32_t>(STATUS_INVALID_DEVICE_REQUEST));
    auto handle = open(u"", &status);
    EXPECT_TRUE(handle);
    EXPECT_EQ(status, 0u);
    std::uint32_t missing = 0;
    EXPECT_FALSE(Kernel::transport().open(u"\\\\?\\usb#nothing", missing));
    EXPECT_EQ(missing, static_cast<std::uint32_t>(STATUS_OBJECT_NAME_NOT_FOUND));
}

TEST_F(IoManagerTest, ControlRequestsShareOneBufferAndReturnTheInformationBytes) {
    attach();
    hooks().ioctl = [](WDFQUEUE, WDFREQUEST r, size_t out, size_t in, ULONG code) {
        EXPECT_EQ(code, 0x222004u);
        EXPECT_EQ(in, 3u);
        EXPECT_EQ(out, 8u);
        EXPECT_EQ(testRequestContext(r)->word, 0u) << "the device's request context, zeroed";
        PVOID input, output;
        size_t inLength, outLength;
        ASSERT_EQ(WdfRequestRetrieveInputBuffer(r, 3, &input, &inLength), STATUS_SUCCESS);
        ASSERT_EQ(WdfRequestRetrieveOutputBuffer(r, 8, &output, &outLength), STATUS_SUCCESS);
        EXPECT_EQ(input, output) << "buffered I/O: one system buffer";
        auto* bytes = static_cast<unsigned char*>(output);
        bytes[3] = static_cast<unsigned char>(bytes[0] + bytes[1] + bytes[2]);
        WdfRequestCompleteWithInformation(r, STATUS_SUCCESS, 4);
    };
    auto handle = open();
    auto r = control(*handle, 0x222004, {1, 2, 3}, 8);
    ASSERT_TRUE(r->done);
    EXPECT_EQ(r->status, 0u);
    EXPECT_EQ(r->bytes, 4u);
    EXPECT_EQ(output, (std::vector<std::uint8_t>{1, 2, 3, 6, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(IoManagerTest, RetrievingAnEmptyOrShortBufferAnswersBufferTooSmall) {
    attach();
    NTSTATUS inStatus = 0, outStatus = 0, shortStatus = 0;
    hooks().ioctl = [&](WDFQUEUE, WDFREQUEST r, size_t, size_t, ULONG) {
        PVOID b;
        inStatus = WdfRequestRetrieveInputBuffer(r, 0, &b, nullptr);
        outStatus = WdfRequestRetrieveOutputBuffer(r, 0, &b, nullptr);
        shortStatus = WdfRequestRetrieveOutputBuffer(r, 5, &b, nullptr);
        WdfRequestComplete(r, STATUS_SUCCESS);
    };
    auto handle = open();
    control(*handle, 0x222004, {}, 4);
    EXPECT_EQ(inStatus, STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(outStatus, STATUS_SUCCESS);
    EXPECT_EQ(shortStatus, STATUS_BUFFER_TOO_SMALL);
}
