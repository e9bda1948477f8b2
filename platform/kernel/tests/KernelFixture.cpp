#include "KernelFixture.h"

#include "platform/Dispatcher.h"

#include <cstring>

using namespace platform;
using platform::kernel::UsbTransfer;

TestHooks& hooks() {
    static TestHooks h;
    return h;
}

namespace {

void log(const char* what) { hooks().log.push_back(what); }

NTSTATUS onPrepare(WDFDEVICE, PCM_RESOURCE_LIST, PCM_RESOURCE_LIST) {
    log("PrepareHardware");
    return hooks().prepareHardware ? hooks().prepareHardware() : STATUS_SUCCESS;
}
NTSTATUS onRelease(WDFDEVICE, PCM_RESOURCE_LIST) {
    log("ReleaseHardware");
    return STATUS_SUCCESS;
}
NTSTATUS onD0Entry(WDFDEVICE, WDF_POWER_DEVICE_STATE) {
    log("D0Entry");
    return hooks().d0Entry ? hooks().d0Entry() : STATUS_SUCCESS;
}
NTSTATUS onD0Exit(WDFDEVICE, WDF_POWER_DEVICE_STATE) {
    log("D0Exit");
    return STATUS_SUCCESS;
}
NTSTATUS onInit(WDFDEVICE) {
    log("SelfManagedIoInit");
    return STATUS_SUCCESS;
}
NTSTATUS onSuspend(WDFDEVICE) {
    log("SelfManagedIoSuspend");
    return STATUS_SUCCESS;
}
NTSTATUS onRestart(WDFDEVICE) {
    log("SelfManagedIoRestart");
    return STATUS_SUCCESS;
}
void onFlush(WDFDEVICE) { log("SelfManagedIoFlush"); }
void onCleanup(WDFDEVICE) { log("SelfManagedIoCleanup"); }

void onIoctl(WDFQUEUE q, WDFREQUEST r, size_t out, size_t in, ULONG code) {
    if (hooks().ioctl)
        hooks().ioctl(q, r, out, in, code);
    else
        WdfRequestComplete(r, STATUS_INVALID_DEVICE_REQUEST);
}

void onInCallerContext(WDFDEVICE device, WDFREQUEST r) {
    if (hooks().inCallerContext) hooks().inCallerContext(r);
    NTSTATUS status = WdfDeviceEnqueueRequest(device, r);
    if (!NT_SUCCESS(status)) WdfRequestComplete(r, status);
}

void onFileCreate(WDFDEVICE, WDFREQUEST r, WDFFILEOBJECT f) {
    log("FileCreate");
    if (hooks().fileCreate)
        hooks().fileCreate(r, f);
    else
        WdfRequestComplete(r, STATUS_SUCCESS);
}
void onFileCleanup(WDFFILEOBJECT f) {
    log("FileCleanup");
    if (hooks().fileCleanup) hooks().fileCleanup(f);
}
void onFileClose(WDFFILEOBJECT) { log("FileClose"); }

NTSTATUS onDeviceAdd(WDFDRIVER, PWDFDEVICE_INIT init) {
    WDF_PNPPOWER_EVENT_CALLBACKS pnp;
    WDF_PNPPOWER_EVENT_CALLBACKS_INIT(&pnp);
    pnp.EvtDevicePrepareHardware = onPrepare;
    pnp.EvtDeviceReleaseHardware = onRelease;
    pnp.EvtDeviceD0Entry = onD0Entry;
    pnp.EvtDeviceD0Exit = onD0Exit;
    pnp.EvtDeviceSelfManagedIoInit = onInit;
    pnp.EvtDeviceSelfManagedIoSuspend = onSuspend;
    pnp.EvtDeviceSelfManagedIoRestart = onRestart;
    pnp.EvtDeviceSelfManagedIoFlush = onFlush;
    pnp.EvtDeviceSelfManagedIoCleanup = onCleanup;
    WdfDeviceInitSetPnpPowerEventCallbacks(init, &pnp);
    WDF_OBJECT_ATTRIBUTES requestAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT_CONTEXT_TYPE(&requestAttributes, TestRequestContext);
    WdfDeviceInitSetRequestAttributes(init, &requestAttributes);
    WDF_FILEOBJECT_CONFIG files;
    WDF_FILEOBJECT_CONFIG_INIT(&files, onFileCreate, onFileClose, onFileCleanup);
    WdfDeviceInitSetFileObjectConfig(init, &files, WDF_NO_OBJECT_ATTRIBUTES);
    WdfDeviceInitSetIoInCallerContextCallback(init, onInCallerContext);
    WDF_OBJECT_ATTRIBUTES deviceAttributes;
    WDF_OBJECT_ATTRIBUTES_INIT(&deviceAttributes);
    deviceAttributes.EvtCleanupCallback = [](WDFOBJECT) {
        if (hooks().deviceCleanup) hooks().deviceCleanup();
    };
    WDFDEVICE device;
    NTSTATUS status = WdfDeviceCreate(&init, &deviceAttributes, &device);
    if (!NT_SUCCESS(status)) return status;
    hooks().device = device;
    WDF_IO_QUEUE_CONFIG queue;
    WDF_IO_QUEUE_CONFIG_INIT_DEFAULT_QUEUE(&queue, WdfIoQueueDispatchParallel);
    queue.EvtIoDeviceControl = onIoctl;
    status = WdfIoQueueCreate(device, &queue, WDF_NO_OBJECT_ATTRIBUTES, nullptr);
    if (!NT_SUCCESS(status)) return status;
    return WdfDeviceCreateDeviceInterface(device, &GUID_TEST_INTERFACE, nullptr);
}

NTSTATUS testDriverEntry(PDRIVER_OBJECT driverObject, PUNICODE_STRING registryPath) {
    WDF_DRIVER_CONFIG config;
    WDF_DRIVER_CONFIG_INIT(&config, onDeviceAdd);
    return WdfDriverCreate(driverObject, registryPath, WDF_NO_OBJECT_ATTRIBUTES, &config, WDF_NO_HANDLE);
}

}  // namespace

USB_DEVICE_DESCRIPTOR ScriptedPort::deviceDescriptor() {
    USB_DEVICE_DESCRIPTOR d{};
    d.bLength = 18;
    d.bDescriptorType = USB_DEVICE_DESCRIPTOR_TYPE;
    d.bcdUSB = 0x0200;
    d.idVendor = 0x1234;
    d.idProduct = 0x5678;
    d.bNumConfigurations = 1;
    return d;
}

std::vector<std::uint8_t> ScriptedPort::configurationDescriptor() {
    return {9, 2, 32, 0, 1, 1, 0, 0x80, 50,         // configuration
            9, 4, 0, 0, 2, 0xFF, 0, 0, 0,           // interface 0, setting 0
            7, 5, 0x81, 2, 0x00, 0x02, 0,           // bulk IN 512
            7, 5, 0x01, 2, 0x00, 0x02, 0};          // bulk OUT 512
}

void ScriptedPort::submit(std::shared_ptr<UsbTransfer> t, std::function<void()> done) {
    Pending p{t, std::move(done)};
    if (silent) {
        pending_.push_back(std::move(p));
        return;
    }
    if (t->kind == UsbTransfer::eKind::Control) controls.push_back(t->setup);
    if (t->kind == UsbTransfer::eKind::Bulk && t->isIn()) {
        pending_.push_back(std::move(p));
        deliver();
        return;
    }
    if (t->kind == UsbTransfer::eKind::Bulk) written.emplace_back(t->buffer, t->buffer + t->length);
    t->actualLength = t->length;
    Clock::schedule(Clock::now() + 1250, [this, p]() mutable { finish(std::move(p), USBD_STATUS_SUCCESS); });
}

void ScriptedPort::finish(Pending p, USBD_STATUS status) {
    p.transfer->status = status;
    p.done();
}

void ScriptedPort::abort(const std::shared_ptr<UsbTransfer>& t) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
        if (it->transfer == t) {
            Pending p = std::move(*it);
            pending_.erase(it);
            p.transfer->actualLength = 0;
            Clock::schedule(Clock::now(), [this, p]() mutable { finish(std::move(p), USBD_STATUS_CANCELED); });
            return;
        }
}

std::uint32_t ScriptedPort::currentFrame() { return static_cast<std::uint32_t>(Clock::now() / kTicksPerMillisecond); }

void ScriptedPort::pushIn(std::vector<std::uint8_t> packet) {
    inData_.push_back(std::move(packet));
    deliver();
}

void ScriptedPort::failIn(USBD_STATUS status) {
    auto it = pending_.begin();
    while (it != pending_.end() && !(it->transfer->kind == UsbTransfer::eKind::Bulk && it->transfer->isIn())) ++it;
    if (it == pending_.end()) return;
    Pending p = std::move(*it);
    pending_.erase(it);
    p.transfer->actualLength = 0;
    Clock::schedule(Clock::now() + 1250, [this, p, status]() mutable { finish(std::move(p), status); });
}

void ScriptedPort::deliver() {
    while (!inData_.empty()) {
        auto it = pending_.begin();
        while (it != pending_.end() && !(it->transfer->kind == UsbTransfer::eKind::Bulk && it->transfer->isIn())) ++it;
        if (it == pending_.end()) return;
        Pending p = std::move(*it);
        pending_.erase(it);
        std::vector<std::uint8_t> data = std::move(inData_.front());
        inData_.pop_front();
        const std::uint32_t n = std::min<std::uint32_t>(p.transfer->length, static_cast<std::uint32_t>(data.size()));
        std::memcpy(p.transfer->buffer, data.data(), n);
        p.transfer->actualLength = n;
        Clock::schedule(Clock::now() + 1250, [this, p]() mutable { finish(std::move(p), USBD_STATUS_SUCCESS); });
    }
}

void KernelTest::SetUp() {
    Clock::setMode(ClockMode::Stepped);
    hooks() = TestHooks{};
    kernel::testing::clearDebugOutput();
    ASSERT_EQ(kernel::Kernel::loadDriver(testDriverEntry, u"ztest"), STATUS_SUCCESS);
    port = std::make_shared<ScriptedPort>();
}

void KernelTest::TearDown() {
    if (id) detach();
    kernel::Kernel::unloadDriver();
    Clock::setMode(ClockMode::Real);
}

void KernelTest::attach() {
    id = kernel::Kernel::deviceArrived(port);
    settle();
}

void KernelTest::detach() {
    kernel::Kernel::deviceRemoved(id);
    settle();
    id = 0;
}

std::shared_ptr<DeviceConnection> KernelTest::open(const std::u16string& suffix, std::uint32_t* status) {
    auto list = kernel::Kernel::transport().interfaces();
    std::uint32_t s = 0;
    auto c = list.empty() ? nullptr : kernel::Kernel::transport().open(list.front().path + suffix, s);
    if (status) *status = s;
    return c;
}

