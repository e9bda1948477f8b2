// Device I/O over a device transport: interface lists, opening an interface, overlapped and
// plain requests, their completion, cancellation and the mapping of the driver's statuses.
// A small transport made here stands for a driver.
#include <windows.h>
#include <dbt.h>
#include <objbase.h>
#include <setupapi.h>

#include "UserFixture.h"
#include "platform/DeviceTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr GUID kClass = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kOtherClass = {0x87654321, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const std::u16string kPath = u"\\\\?\\test#dev_1#{12345678-1111-2222-0102-030405060708}";

// Control codes of the fake driver.
constexpr DWORD kEcho = 1;     // completes at once, output = input
constexpr DWORD kRefuse = 2;   // completes at once with STATUS_INVALID_DEVICE_STATE
constexpr DWORD kPend = 3;     // stays pending until completed or cancelled
constexpr DWORD kLater = 4;    // completes with 4 bytes after 10 ms of the clock
constexpr std::uint32_t kStatusCancelled = 0xC0000120;

platform::Guid toGuid(const GUID& g) {
    platform::Guid out;
    std::memcpy(&out, &g, sizeof out);
    return out;
}

class FakeConnection : public platform::DeviceConnection {
public:
    std::uint64_t control(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                          std::uint32_t outputLength, Completion done) override {
        const std::uint64_t id = next++;
        switch (code) {
        case kEcho: {
            std::uint32_t n = std::min(inputLength, outputLength);
            if (n) std::memcpy(output, input, n);
            done(0, n);
            break;
        }
        case kRefuse: done(0xC0000184, 0); break;
        case kLater:
            platform::Clock::schedule(platform::Clock::now() + 10 * platform::kTicksPerMillisecond,
                                      [output, done] {
                                          std::memcpy(output, "late", 4);
                                          done(0, 4);
                                      });
            break;
        default: {
            std::lock_guard<std::mutex> g(mutex);
            pending[id] = std::move(done);
        }
        }
        return id;
    }
    void cancel(std::uint64_t id) override { finish(id, kStatusCancelled, 0); }
    void close() override {
        closed = true;
        std::map<std::uint64_t, Completion> all;
        {
            std::lock_guard<std::mutex> g(mutex);
            all.swap(pending);
        }
        for (auto& [id, done] : all) done(kStatusCancelled, 0);
    }
    void finish(std::uint64_t id, std::uint32_t status, std::uint32_t bytes) {
        Completion done;
        {
            std::lock_guard<std::mutex> g(mutex);
            auto it = pending.find(id);
            if (it == pending.end()) return;
            done = std::move(it->second);
            pending.erase(it);
        }
        done(status, bytes);
    }
    std::size_t pendingCount() {
        std::lock_guard<std::mutex> g(mutex);
        return pending.size();
    }
    std::mutex mutex;
    std::map<std::uint64_t, Completion> pending;
    std::uint64_t next = 1;
    bool closed = false;
};

class FakeTransport : public platform::DeviceTransport {
public:
    std::vector<platform::DeviceInterfaceInfo> interfaces() override { return listed; }
    // In the order the driver serves them.
    std::vector<platform::DeviceInterfaceInfo> listed = {{toGuid(kClass), kPath},
                                                         {toGuid(kOtherClass), u"\\\\?\\test#dev_2#other"}};
    std::shared_ptr<platform::DeviceConnection> open(const std::u16string& path, std::uint32_t& status) override {
        std::u16string lower;
        for (char16_t c : path) lower += (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
        if (lower == kPath + u"\\refused") {
            status = 0xC0000010;  // STATUS_INVALID_DEVICE_REQUEST
            return nullptr;
        }
        if (lower != kPath) {
            status = 0xC0000034;
            return nullptr;
        }
        status = 0;
        connection = std::make_shared<FakeConnection>();
        return connection;
    }
    std::shared_ptr<platform::DeviceConnection> openWithAccess(const std::u16string& path, std::uint32_t access,
                                                               std::uint32_t& status) override {
        lastAccess = access;
        return open(path, status);
    }
    int addListener(Listener l) override {
        listener = std::move(l);
        return 1;
    }
    void removeListener(int) override { listener = nullptr; }
    Listener listener;
    std::shared_ptr<FakeConnection> connection;
    std::uint32_t lastAccess = 0;
};

class DeviceIoTest : public UserTest {
protected:
    void SetUp() override {
        UserTest::SetUp();
        platform::DeviceTransport::registerTransport(&transport);
    }
    void TearDown() override {
        for (HANDLE h : {device, event})
            if (h) CloseHandle(h);
        platform::DeviceTransport::unregisterTransport(&transport);
        UserTest::TearDown();
    }
    HANDLE open(const std::u16string& path, DWORD flags = FILE_FLAG_OVERLAPPED) {
        return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    }
    void openOverlapped() {
        device = open(kPath);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
        ov = OVERLAPPED{};
        ov.hEvent = event;
    }
    FakeTransport transport;
    HANDLE device = nullptr;
    HANDLE event = nullptr;
    OVERLAPPED ov{};
};

TEST_F(DeviceIoTest, ListsThePresentInterfacesOfAClassWithTheirPaths) {
    HDEVINFO list = SetupDiGetClassDevsW(&kClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(list, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(list, nullptr, &kClass, 0, &data));
    EXPECT_EQ(std::memcmp(&data.InterfaceClassGuid, &kClass, sizeof kClass), 0);

    DWORD required = 0;
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, nullptr, 0, &required, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(required, 4 + 2 * (kPath.size() + 1));
    std::vector<std::uint8_t> buffer(required);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = 6;  // not the size of the fixed part
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, required, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, required - 2, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, required, nullptr, nullptr));
    EXPECT_EQ(std::u16string(detail->DevicePath), kPath);

    // The other class's interface is not in this list.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &kClass, 1, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_ITEMS));
    data.cbSize = 28;
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(list, nullptr, &kClass, 0, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_USER_BUFFER));
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(list));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(list));
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE),
              INVALID_HANDLE_VALUE);
}

// The driver serves its interfaces in the order the devices came; the list is in one order
// whatever that was, so a program that takes the first interface takes the same device after any
// unplugging and plugging in.
TEST_F(DeviceIoTest, ListsInterfacesInOneOrderWhateverOrderTheyCameIn) {
    const std::u16string a = u"\\\\?\\usb#vid_2f5c&pid_0217#zt1-00042#{12345678-1111-2222-0102-030405060708}";
    const std::u16string b = u"\\\\?\\usb#vid_2f5c&pid_0217#zt1-00043#{12345678-1111-2222-0102-030405060708}";
    const std::u16string c = u"\\\\?\\usb#vid_2f5c&pid_0217#zt1-00044#{12345678-1111-2222-0102-030405060708}";
    const std::vector<std::vector<std::u16string>> served = {{a, b, c}, {b, a, c}, {c, b, a}, {b, c, a}};
    for (const auto& order : served) {
        transport.listed.clear();
        for (const auto& path : order) transport.listed.push_back({toGuid(kClass), path});
        HDEVINFO list = SetupDiGetClassDevsW(&kClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        ASSERT_NE(list, INVALID_HANDLE_VALUE);
        std::vector<std::u16string> paths;
        SP_DEVICE_INTERFACE_DATA data{};
        data.cbSize = sizeof data;
        for (DWORD i = 0; SetupDiEnumDeviceInterfaces(list, nullptr, &kClass, i, &data); ++i) {
            std::vector<std::uint64_t> buffer(64, 0);
            auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
            detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
            ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(list, &data, detail, 512, nullptr, nullptr));
            paths.push_back(detail->DevicePath);
        }
        SetupDiDestroyDeviceInfoList(list);
        EXPECT_EQ(paths, (std::vector<std::u16string>{a, b, c}));
    }
}

TEST_F(DeviceIoTest, OpensInterfacePathsInAnyLetterCase) {
    struct Case {
        std::u16string path;
        DWORD error;  // 0: opens
    } cases[] = {
        {kPath, 0},
        {u"\\\\?\\TEST#DEV_1#{12345678-1111-2222-0102-030405060708}", 0},
        {kPath + u"\\refused", ERROR_INVALID_FUNCTION},  // the driver refuses the file name
        {u"\\\\?\\test#dev_9#{12345678-1111-2222-0102-030405060708}", ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        HANDLE h = open(c.path);
        if (c.error == 0) {
            EXPECT_NE(h, INVALID_HANDLE_VALUE);
            EXPECT_TRUE(CloseHandle(h));
            EXPECT_TRUE(transport.connection->closed);
        } else {
            EXPECT_EQ(h, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
}

TEST_F(DeviceIoTest, TheDesiredAccessReachesTheDriver) {
    for (DWORD access : {DWORD(GENERIC_READ), DWORD(GENERIC_READ | GENERIC_WRITE), DWORD(0)}) {
        HANDLE h = CreateFileW(kPath.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_EQ(transport.lastAccess, access);
        CloseHandle(h);
    }
}

TEST_F(DeviceIoTest, RequestsCompletedInTheDriverAnswerAtOnce) {
    openOverlapped();
    char in[4] = {'a', 'b', 'c', 'd'};
    char out[8] = {};
    DWORD bytes = 99;
    ASSERT_TRUE(DeviceIoControl(device, kEcho, in, 4, out, 8, &bytes, &ov));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::memcmp(out, "abcd", 4), 0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);  // the event is set for these too

    EXPECT_FALSE(DeviceIoControl(device, kRefuse, nullptr, 0, nullptr, 0, &bytes, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_COMMAND));
    EXPECT_FALSE(GetOverlappedResult(device, &ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_COMMAND));
}

TEST_F(DeviceIoTest, APendingRequestCompletesThroughItsEvent) {
    openOverlapped();
    char out[8] = {};
    DWORD bytes = 0;
    EXPECT_FALSE(DeviceIoControl(device, kLater, nullptr, 0, out, 8, &bytes, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));  // reset at the start
    EXPECT_FALSE(GetOverlappedResult(device, &ov, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));

    const platform::Ticks start = platform::Clock::now();
    EXPECT_EQ(WaitForSingleObject(event, 500), WAIT_OBJECT_0);
    EXPECT_EQ(platform::Clock::now() - start, 10 * platform::kTicksPerMillisecond);
    ASSERT_TRUE(GetOverlappedResult(device, &ov, &bytes, FALSE));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::memcmp(out, "late", 4), 0);
}

// A driver that completes on a thread of its own: whoever sees the request ended also finds its
// event set, so a request that starts next on the same record cannot be woken by the last one.
TEST_F(DeviceIoTest, TheStatusAndTheEventOfACompletionChangeInOneStep) {
    openOverlapped();
    for (int i = 0; i < 300; ++i) {
        char out[8] = {};
        DWORD bytes = 0;
        ASSERT_FALSE(DeviceIoControl(device, kPend, nullptr, 0, out, 8, &bytes, &ov));
        std::uint64_t id = 0;
        {
            std::lock_guard<std::mutex> g(transport.connection->mutex);
            ASSERT_EQ(transport.connection->pending.size(), 1u);
            id = transport.connection->pending.begin()->first;
        }
        std::thread driver([&] { transport.connection->finish(id, 0, 0); });
        while (!GetOverlappedResult(device, &ov, &bytes, FALSE)) ASSERT_EQ(GetLastError(), DWORD(ERROR_IO_INCOMPLETE));
        ASSERT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0) << "after " << i << " requests";
        driver.join();
    }
}

TEST_F(DeviceIoTest, RequestsWithoutOverlappedRecordWaitForTheirEnd) {
    for (DWORD flags : {DWORD(FILE_FLAG_OVERLAPPED), DWORD(0)}) {
        HANDLE h = open(kPath, flags);
        char out[8] = {};
        DWORD bytes = 0;
        EXPECT_TRUE(DeviceIoControl(h, kLater, nullptr, 0, out, 8, &bytes, nullptr));
        EXPECT_EQ(bytes, 4u);
        CloseHandle(h);
    }
}

TEST_F(DeviceIoTest, CancelIoCancelsOnlyTheCallingThreadsRequests) {
    openOverlapped();
    OVERLAPPED other{};
    std::thread([&] {
        EXPECT_FALSE(DeviceIoControl(device, kPend, nullptr, 0, nullptr, 0, nullptr, &other));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }).join();
    EXPECT_FALSE(DeviceIoControl(device, kPend, nullptr, 0, nullptr, 0, nullptr, &ov));
    EXPECT_EQ(transport.connection->pendingCount(), 2u);

    EXPECT_TRUE(CancelIo(device));
    DWORD bytes = 0;
    EXPECT_FALSE(GetOverlappedResult(device, &ov, &bytes, TRUE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_EQ(transport.connection->pendingCount(), 1u);

    // Closing the last handle cancels what is left.
    auto connection = transport.connection;
    CloseHandle(device);
    device = nullptr;
    EXPECT_FALSE(GetOverlappedResult(event, &other, &bytes, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_TRUE(connection->closed);
}

TEST_F(DeviceIoTest, AClosedHandleFailsAtOnce) {
    openOverlapped();
    HANDLE h = device;
    CloseHandle(device);
    device = nullptr;
    DWORD bytes = 7;
    EXPECT_FALSE(DeviceIoControl(h, kPend, nullptr, 0, nullptr, 0, &bytes, &ov));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CancelIo(h));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// A buffer the caller cannot use whole (no address with a length, one that runs into pages that
// are not committed) fails the call with ERROR_NOACCESS before the driver sees it, with or without
// an OVERLAPPED record; an output in read-only pages fails it once the request returns bytes into
// it, and serves a request that returns none, since nothing is written but what a request
// returns. A buffer that is whole, to its last byte, is the driver's as ever, its bytes as they
// were.
TEST_F(DeviceIoTest, ABufferTheCallerCannotUseWholeIsAnErrorOfTheCall) {
    constexpr std::size_t kPage = 4096;
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_TRUE(pages);
    ASSERT_TRUE(VirtualAlloc(pages, kPage, MEM_COMMIT, PAGE_READWRITE));  // the second page stays reserved
    auto* readOnly = static_cast<char*>(VirtualAlloc(nullptr, kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY));
    ASSERT_TRUE(readOnly);
    char* const end = pages + kPage;
    std::memset(end - 8, 'x', 8);
    char in[4] = {'a', 'b', 'c', 'd'};
    char out[8] = {'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y'};
    struct tCase {
        const char* name;
        void* input;
        DWORD inputLength;
        void* output;
        DWORD outputLength;
        bool refused;
        bool sent = !refused;  // the driver sees it
    };
    const tCase cases[] = {
        {"no input, with a length", nullptr, 4, out, 8, true},
        {"no output, with a length", in, 4, nullptr, 8, true},
        {"an input past its last page", end - 2, 4, out, 8, true},
        {"an output past its last page", in, 4, end - 4, 8, true},
        {"an output in read-only pages", in, 4, readOnly, 8, true, true},
        {"an output in read-only pages, nothing returned", nullptr, 0, readOnly, 8, false},
        {"an output that ends at its last page", in, 4, end - 8, 8, false},
        {"an input in read-only pages", readOnly, 4, out, 8, false},
        {"no buffers and no lengths", nullptr, 0, nullptr, 0, false},
    };
    for (DWORD flags : {DWORD(FILE_FLAG_OVERLAPPED), DWORD(0)}) {
        HANDLE h = open(kPath, flags);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        for (const tCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flags ? ", overlapped" : ""));
            if (c.input == end - 2) std::memcpy(end - 2, "ab", 2);
            // What the test may read of the output: not the reserved page.
            auto* output = static_cast<char*>(c.output);
            const std::size_t visible = output >= pages && output < end ? std::min<std::size_t>(c.outputLength, end - output)
                                                                      : c.outputLength;
            std::vector<char> before(visible);
            if (output) std::memcpy(before.data(), output, visible);
            const std::uint64_t sent = transport.connection->next;
            DWORD bytes = 99;
            OVERLAPPED record{};
            SetLastError(0);
            const BOOL ok = DeviceIoControl(h, kEcho, c.input, c.inputLength, c.output, c.outputLength, &bytes,
                                            flags ? &record : nullptr);
            if (c.refused) {
                EXPECT_FALSE(ok);
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOACCESS));
                EXPECT_EQ(bytes, 0u);
                EXPECT_EQ(transport.connection->next, sent + (c.sent ? 1 : 0)) << "whether the driver saw it";
                if (output) {
                    EXPECT_EQ(std::memcmp(before.data(), output, visible), 0) << "the output as it was";
                }
            } else {
                EXPECT_TRUE(ok);
                EXPECT_EQ(transport.connection->next, sent + 1);
                const DWORD echoed = std::min(c.inputLength, c.outputLength);
                EXPECT_EQ(bytes, echoed);
                if (echoed) {
                    EXPECT_EQ(std::memcmp(output, c.input, echoed), 0);
                }
                if (output) {
                    EXPECT_EQ(std::memcmp(output + echoed, before.data() + echoed, visible - echoed), 0) << "the rest as it was";
                }
            }
        }
        CloseHandle(h);
    }
    VirtualFree(readOnly, 0, MEM_RELEASE);
    VirtualFree(pages, 0, MEM_RELEASE);
}

// A request writes only the bytes it returns: what another thread of the caller writes meanwhile
// into the rest of the output (here the first word of its second page) is never undone, however
// the requests and the writes interleave.
TEST_F(DeviceIoTest, NoWriteOfAnotherThreadToTheOutputIsUndone) {
    constexpr std::size_t kPage = 4096;
    auto* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_TRUE(pages);
    auto* word = new (pages + kPage) std::atomic<std::uint32_t>(0);
    HANDLE h = open(kPath, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::atomic<bool> done{false};
    std::uint32_t undone = 0;
    std::thread writer([&] {
        for (std::uint32_t v = 1; !done.load(std::memory_order_relaxed); ++v) {
            word->store(v, std::memory_order_relaxed);
            if (word->load(std::memory_order_relaxed) != v) ++undone;
        }
    });
    const char in[4] = {'a', 'b', 'c', 'd'};
    int failed = 0;
    for (int i = 0; i < 2000; ++i) {
        DWORD bytes = 0;
        if (!DeviceIoControl(h, kEcho, const_cast<char*>(in), sizeof in, pages, 2 * kPage, &bytes, nullptr) || bytes != 4)
            ++failed;
    }
    done = true;
    writer.join();
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(undone, 0u) << "writes of the other thread undone by the requests";
    CloseHandle(h);
    VirtualFree(pages, 0, MEM_RELEASE);
}

// A request's copy catches only its own faults: a fault of the program's own, after a request
// whose buffer faulted, still reaches the handler the program installed before.
TEST_F(DeviceIoTest, AFaultOutsideARequestsCopyGoesToTheHandlerBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct sigaction own {};
            own.sa_handler = [](int) { ::_exit(42); };
            sigemptyset(&own.sa_mask);
            ::sigaction(SIGSEGV, &own, nullptr);
            auto* reserved = static_cast<char*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE, PAGE_READWRITE));
            HANDLE h = open(kPath, 0);
            DWORD bytes = 0;
            char in[4] = {};
            if (DeviceIoControl(h, kEcho, in, sizeof in, reserved, 8, &bytes, nullptr) || GetLastError() != ERROR_NOACCESS)
                ::_exit(1);
            *reinterpret_cast<volatile char*>(reserved) = 1;
            ::_exit(2);
        },
        ::testing::ExitedWithCode(42), "");
}

TEST_F(DeviceIoTest, InterfaceChangesOfATransportBecomeBroadcasts) {
    HWND window = create(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kClass;
    HDEVNOTIFY n = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    ASSERT_NE(n, nullptr);
    std::vector<std::pair<WPARAM, std::u16string>> heard;
    answers()[WM_DEVICECHANGE] = [&](HWND, WPARAM w, LPARAM l) -> LRESULT {
        heard.emplace_back(w, reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_W*>(l)->dbcc_name);
        return TRUE;
    };
    // A transport that joins after the registration is heard as well.
    FakeTransport late;
    platform::DeviceTransport::registerTransport(&late);
    ASSERT_TRUE(late.listener);
    late.listener({toGuid(kClass), kPath}, true);
    late.listener({toGuid(kOtherClass), u"other"}, true);
    late.listener({toGuid(kClass), kPath}, false);
    platform::DeviceTransport::unregisterTransport(&late);
    EXPECT_FALSE(late.listener);
    const std::vector<std::pair<WPARAM, std::u16string>> expected = {{DBT_DEVICEARRIVAL, kPath},
                                                                     {DBT_DEVICEREMOVECOMPLETE, kPath}};
    EXPECT_EQ(heard, expected);
    UnregisterDeviceNotification(n);
}

TEST(ClsidFromStringTest, ParsesTheRegistryFormOnly) {
    struct Case {
        const char16_t* text;
        HRESULT result;
    } cases[] = {
        {u"{F7C134DF-3B50-47d8-BBAC-269099DCCC7C}", S_OK},
        {u"{f7c134df-3b50-47d8-bbac-269099dccc7c}", S_OK},
        {u"F7C134DF-3B50-47d8-BBAC-269099DCCC7C", CO_E_CLASSSTRING},
        {u"{F7C134DF-3B50-47d8-BBAC-269099DCCC7C}x", CO_E_CLASSSTRING},
        {u"{F7C134DF-3B50-47d8-BBAC-269099DCCC7}", CO_E_CLASSSTRING},
        {u"{G7C134DF-3B50-47d8-BBAC-269099DCCC7C}", CO_E_CLASSSTRING},
        {u"usb-guid-magic", CO_E_CLASSSTRING},
        {u"", CO_E_CLASSSTRING},
    };
    const GUID expected = {0xF7C134DF, 0x3B50, 0x47d8, {0xBB, 0xAC, 0x26, 0x90, 0x99, 0xDC, 0xCC, 0x7C}};
    for (const Case& c : cases) {
        CLSID id{};
        EXPECT_EQ(CLSIDFromString(c.text, &id), c.result);
        if (c.result == S_OK) {
            EXPECT_EQ(std::memcmp(&id, &expected, sizeof id), 0);
        }
    }
}

}  // namespace
