/*
 * Support code for the panel tests. Pictures are read and written as PNG through the libpng simple
 * API and compared per channel against reference files. RequestWatch sits in place of the driver's
 * transport and wraps each connection it opens in a Connection. Each request is counted and then
 * answered from canned bytes, held until cancelled or failed, or passed to the driver. PanelTest
 * swaps the watch in for the driver's transport in SetUp, builds the window and screen in
 * openPanel, and moves everything forward only through stepped-clock ticks and message pumping.
 */
#include "PanelHost.h"

#include "QV/GP/Init.h"
#include "QV/GP/TextConversion.h"
#include "QV/Tessel/Button.h"
#include "QV/Tessel/Label.h"
#include "QV/Tessel/LibraryContext.h"
#include "QV/UIA/Init.h"

#include <png.h>

#include "platform/Clock.h"
#include "platform/RegistryStore.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace cpltest {
namespace {

using QV::Tessel::Widget;

// Ids of held requests, apart from the driver's own.
constexpr std::uint64_t kHeldIdBit = 1ull << 63;

// A minimal module: initialization always succeeds and termination does nothing. SetUp creates it
// before the libraries start.
class TestModule : public QV::UIA::AppModule {
public:
    bool initialize() override { return true; }
    void terminate(bool) override {}
};

// Pre-order, depth-first search that can match the starting widget itself. It returns the first
// match, or null when none matches.
Widget* findIn(Widget& widget, const char16_t* id) {
    if (widget.getId() == id) return &widget;
    for (Widget* child : widget.getChildren())
        if (Widget* found = findIn(*child, id)) return found;
    return nullptr;
}

// With the compile-time source folder the path is fixed. Otherwise it is rebuilt from the running
// executable: its folder's parent plus this source file's relative folder. weakly_canonical then
// resolves the ".." parts without needing the whole path to exist.
std::filesystem::path referenceFolder() {
#ifdef ZT_CONTROLPANEL_TEST_SOURCE_DIR
    return std::filesystem::path(ZT_CONTROLPANEL_TEST_SOURCE_DIR) / "gui" / "tests" / "reference";
#else
    // Sources are compiled from the build folder, one level below the project.
    const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    return std::filesystem::weakly_canonical(build / std::filesystem::path(__FILE__).parent_path() / "reference");
#endif
}

// The largest absolute difference over the three low bytes; the alpha byte is ignored. For
// example, 0x102030 against 0x122A30 differs by 0, 10 and 2, so the result is 10.
int channelDifference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) most = std::max(most, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return most;
}

}  // namespace

// An unset or empty ZT_TEST_TMP falls back to the system temporary folder. create_directories
// accepts a folder that already exists and throws when it cannot create one.
std::filesystem::path testOutputFolder(const std::string& name) {
    const char* tmp = std::getenv("ZT_TEST_TMP");
    std::filesystem::path folder = tmp && *tmp ? tmp : std::filesystem::temp_directory_path();
    folder /= name;
    std::filesystem::create_directories(folder);
    return folder;
}

// The BGRA format makes each pixel load as a 32-bit word of the form 0xAARRGGBB on this
// little-endian platform, and stride 0 means tightly packed rows. The alpha byte is then masked
// off. On either failure the function returns false with out unchanged.
bool readPng(const std::filesystem::path& path, platform::testing::tPixels& out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.pixels.resize(pixels.size());
    for (std::size_t i = 0; i < pixels.size(); ++i) out.pixels[i] = pixels[i] & 0xFFFFFF;
    return true;
}

bool writePng(const std::filesystem::path& path, const platform::testing::tPixels& in) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(in.width);
    image.height = static_cast<png_uint_32>(in.height);
    image.format = PNG_FORMAT_BGRA;
    std::vector<std::uint32_t> pixels(in.pixels.size());
    // Every pixel is made fully opaque, so the written PNG carries no transparency.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = in.pixels[i] | 0xFF000000u;
    return png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr) != 0;
}

int compareWithin(const platform::testing::tPixels& actual, const platform::testing::tPixels& expected, int tolerance,
                  platform::testing::tPixels& difference) {
    // The difference starts as a copy of actual. On a size mismatch it is returned unmarked with
    // 255, which exceeds any tolerance used here.
    difference = actual;
    if (expected.width != actual.width || expected.height != actual.height) return 255;
    int worst = 0;
    for (std::size_t i = 0; i < actual.pixels.size(); ++i) {
        const int d = channelDifference(actual.pixels[i], expected.pixels[i]);
        worst = std::max(worst, d);
        difference.pixels[i] = d > tolerance ? 0xFF0000u : 0xFFFFFFu;
    }
    return worst;
}

// ---- RequestWatch

class RequestWatch::Connection : public platform::DeviceConnection {
public:
    Connection(std::shared_ptr<platform::DeviceConnection> driver, RequestWatch& watch)
        : driver_(std::move(driver)), watch_(watch) {}
    // Order of handling: count the request, then use a canned answer if one is set, then hold it
    // if its code is held, and otherwise pass it to the driver.
    std::uint64_t control(std::uint32_t code, const void* input, std::uint32_t inputLength, void* output,
                          std::uint32_t outputLength, Completion done) override {
        watch_.count(code);
        std::vector<std::uint8_t> answer;
        if (watch_.answerFor(code, answer)) {
            // A canned answer is cut to the output buffer's length. It completes at once, inside
            // this call, with status 0 and the copied byte count, and returns id 0.
            const auto n = std::min<std::uint32_t>(outputLength, static_cast<std::uint32_t>(answer.size()));
            if (n) std::memcpy(output, answer.data(), n);
            done(0, n);
            return 0;
        }
        if (code != watch_.held_)
            return driver_->control(code, input, inputLength, output, outputLength, std::move(done));
        std::lock_guard<std::mutex> g(mutex_);
        // Held ids carry the top bit, so cancel can tell them from the driver's ids. The counter
        // starts at 1 and moves only under the mutex.
        const std::uint64_t id = kHeldIdBit | ++lastHeld_;
        held_[id] = std::move(done);
        return id;
    }
    void cancel(std::uint64_t id) override {
        // The entry is removed under the lock, and its completion runs after the lock is released,
        // so a completion that sends or cancels again does not block on this mutex. An id that is
        // unknown or already completed is ignored.
        if (!(id & kHeldIdBit)) return driver_->cancel(id);
        Completion done;
        {
            std::lock_guard<std::mutex> g(mutex_);
            auto it = held_.find(id);
            if (it == held_.end()) return;
            done = std::move(it->second);
            held_.erase(it);
        }
        done(0xC0000120 /* STATUS_CANCELLED */, 0);
    }
    void close() override {
        // Held requests are completed as cancelled before the driver connection closes, so none is
        // left waiting.
        completeHeld(0xC0000120 /* STATUS_CANCELLED */);
        driver_->close();
    }
    void completeHeld(std::uint32_t status) {
        std::map<std::uint64_t, Completion> held;
        {
            std::lock_guard<std::mutex> g(mutex_);
            // The swap empties the map under the lock, and the completions then run unlocked. A
            // request held during those calls goes into the new, empty map.
            held.swap(held_);
        }
        for (auto& [id, done] : held) done(status, 0);
    }

private:
    std::shared_ptr<platform::DeviceConnection> driver_;
    RequestWatch& watch_;
    std::mutex mutex_;
    std::map<std::uint64_t, Completion> held_;
    std::uint64_t lastHeld_ = 0;
};

std::shared_ptr<platform::DeviceConnection> RequestWatch::watchOver(std::shared_ptr<platform::DeviceConnection> c) {
    // A failed open passes through as null, so the caller still sees the driver's status. Only a
    // weak pointer is kept, so the watch never keeps a connection alive.
    if (!c) return nullptr;
    auto connection = std::make_shared<Connection>(std::move(c), *this);
    std::lock_guard<std::mutex> g(mutex_);
    connections_.push_back(connection);
    return connection;
}

std::shared_ptr<platform::DeviceConnection> RequestWatch::open(const std::u16string& path, std::uint32_t& status) {
    return watchOver(driver_.open(path, status));
}

std::shared_ptr<platform::DeviceConnection> RequestWatch::openWithAccess(const std::u16string& path,
                                                                         std::uint32_t access,
                                                                         std::uint32_t& status) {
    return watchOver(driver_.openWithAccess(path, access, status));
}

void RequestWatch::failHeld(std::uint32_t status) {
    // Clearing the held code first means any request sent from here on, including one sent from
    // within a completion, goes to the driver. Live connections are collected under the lock and
    // completed outside it; expired entries stay in the list.
    held_ = 0;
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> g(mutex_);
        for (auto& weak : connections_)
            if (auto c = weak.lock()) connections.push_back(c);
    }
    for (auto& c : connections) c->completeHeld(status);
}

void RequestWatch::answer(std::uint32_t code, std::vector<std::uint8_t> bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    // An empty byte list removes the override instead of storing an empty answer.
    if (bytes.empty())
        answers_.erase(code);
    else
        answers_[code] = std::move(bytes);
}

bool RequestWatch::answerFor(std::uint32_t code, std::vector<std::uint8_t>& bytes) {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = answers_.find(code);
    if (it == answers_.end()) return false;
    // The bytes are copied out, so the caller can use them after the lock is released.
    bytes = it->second;
    return true;
}

void RequestWatch::count(std::uint32_t code) {
    // The total is atomic and needs no lock; the per-code map does.
    ++sent_;
    std::lock_guard<std::mutex> g(mutex_);
    ++byCode_[code];
}

int RequestWatch::sentWith(std::uint32_t code) {
    std::lock_guard<std::mutex> g(mutex_);
    // operator[] inserts a zero entry for a code never sent, so such a code reads 0.
    return byCode_[code];
}

void RequestWatch::resetCount() {
    sent_ = 0;
    std::lock_guard<std::mutex> g(mutex_);
    byCode_.clear();
}

// ---- PanelTest

void PanelTest::SetUp() {
    // The stepped clock and the fresh fakes come first. The driver's transport is then replaced by
    // the watch, so every device open made later, by the device object included, goes through the
    // watch. A failed load ends SetUp at the assert.
    platform::Clock::setMode(platform::ClockMode::Stepped);
    platform::testing::resetUser();
    platform::testing::resetMessageBoxes();
    platform::testing::setShellExecute(platform::testing::eShellExecute::Records);
    side = ZentrelSide::load();
    ASSERT_TRUE(side);
    watch = std::make_unique<RequestWatch>(side->transport());
    platform::DeviceTransport::unregisterTransport(&side->transport());
    platform::DeviceTransport::registerTransport(watch.get());
    // The module first: the window classes and the resources belong to its instance.
    module = std::make_unique<TestModule>();
    QV::UIA::startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
    // The libraries are started in the order GP, UIA, Tessel, and TearDown stops them in the
    // reverse order.
    Init_GP(0x51564350, u"Quorvane Zentrel Control Panel", QV::GP::kVersion, QV::GP::kBuild);
    Init_UIA(0x4010000, 0x70002);
    Init_Tessel(0x10000, 0x70002);
    device = std::make_unique<QV::DRV::AudioClient::Device>();
}

void PanelTest::TearDown() {
    // The screen pointer is only cleared, never deleted on its own. The device is stopped before
    // the watch's transport is unregistered, and the clock goes back to real time last.
    if (window) {
        window->destroyWindow();
        delete window;
        window = nullptr;
        screen = nullptr;
    }
    if (device) device->stop();
    device.reset();
    platform::DeviceTransport::unregisterTransport(watch.get());
    side.reset();
    watch.reset();
    module.reset();
    Deinit_Tessel();
    Deinit_UIA();
    Deinit_GP();
    platform::testing::resetUser();
    platform::testing::setShellExecute(platform::testing::eShellExecute::Opens);
    platform::Clock::setMode(platform::ClockMode::Real);
}

void PanelTest::openPanel(const QV::GP::String& startTab) {
    // As the program does: the device search first (a device present now is opened before
    // there is a window), then the window with the screen.
    device->start([this] {
        // The device may report before the window and screen exist, so a poll is forwarded only
        // once the screen is set.
        if (screen) screen->pollDevice();
    });
    window = new QV::Tessel::Window<QV::UIA::StandaloneWindow>();
    screen = new QV::DRV::GUI::ControlPanel(window, device.get());
    window->setRootWidget(screen, u"RootPanel", true);
    QV::UIA::WindowParams params;
    params.setTitle(u"Quorvane Zentrel Control Panel");
    params.flags |= QV::UIA::WindowParams::Size | QV::UIA::WindowParams::ClientSize |
                    QV::UIA::WindowParams::Position;
    params.styleFlags = +QV::UIA::eWindowStyle::FixedSize;
    params.rect = QV::GP::Rect{0, 0, 200, 100};
    window->create(params);
    // The style sheet is loaded before the start tab is chosen and the screen starts. The closing
    // tick delivers the first round of messages.
    window->loadStyleSheet("DefaultStyles.txt");
    screen->setStartTab(startTab);
    screen->start();
    window->show(true);
    tick();
}

void PanelTest::tick(int count) {
    for (int i = 0; i < count; ++i) {
        // Each tick moves the clock by one window period and delivers the messages that are due.
        // It then ticks the window and delivers whatever that tick posted.
        platform::testing::runFor(QV::Tessel::Window<QV::UIA::StandaloneWindow>::kTickPeriod);
        platform::testing::pumpUntilIdle();
        if (window) window->tick();
        platform::testing::pumpUntilIdle();
    }
}

int PanelTest::plug() {
    // Pumping after the plug delivers the arrival messages before this returns the unit number the
    // side assigned.
    const int z = side->plug();
    platform::testing::pumpUntilIdle();
    return z;
}

int PanelTest::plug(std::uint16_t release, const std::u16string& serial) {
    const int z = side->plug(release, serial);
    platform::testing::pumpUntilIdle();
    return z;
}

void PanelTest::unplug(int zentrel) {
    side->unplug(zentrel);
    platform::testing::pumpUntilIdle();
}

void expectShownWhole(const QV::Tessel::Label& label) {
    const QV::GP::String text = label.getShownText();
    SCOPED_TRACE(QV::GP::wideToUtf8(label.getId().c_str()) + ": " + QV::GP::wideToUtf8(text.c_str()));
    const QV::GP::Rect inner = label.getInnerRect();
    EXPECT_GE(inner.right - inner.left, QV::Tessel::getWidestLineWidth(label.getFont(), text));
    // The height the label has is checked against the text height less the label's top and bottom
    // margins. A visible rectangle equal to the full rectangle means no ancestor clips the label.
    EXPECT_GE(inner.bottom - inner.top, label.getTextHeight(text) - label.getMargins().top - label.getMargins().bottom);
    EXPECT_EQ(label.getVisibleRect(), label.getRect());
}

Widget& PanelTest::find(const char16_t* id) const {
    Widget* found = screen ? findIn(*screen, id) : nullptr;
    if (!found) {
        ADD_FAILURE() << "no widget with that id";
        // A shared static label gives callers a reference to use after the recorded failure.
        static QV::Tessel::Label none;
        return none;
    }
    return *found;
}

QV::GP::String PanelTest::textOf(const char16_t* id) const {
    Widget& widget = find(id);
    if (auto* label = dynamic_cast<QV::Tessel::Label*>(&widget)) return label->getText();
    if (auto* button = dynamic_cast<QV::Tessel::Button*>(&widget)) return button->getText();
    ADD_FAILURE() << "not a text panel";
    return {};
}

void PanelTest::click(const Widget& widget) {
    const QV::GP::Rect r = widget.getRect();
    // The integer midpoint in client coordinates: a rectangle from 10 to 30 across and 40 to 60
    // down is clicked at (20, 50).
    clickAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void PanelTest::clickAt(int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd(), &p);
    // The move is ticked on its own before the click, so the window sees the pointer over the
    // widget first.
    platform::testing::mouseMove(p.x, p.y);
    tick();
    platform::testing::mouseClick(VK_LBUTTON, p.x, p.y);
    tick();
}

HWND PanelTest::hwnd() const { return window ? window->getHandle() : nullptr; }

platform::testing::tPixels PanelTest::pixels() const {
    // Pending messages are pumped first, so outstanding paints reach the window before it is read.
    platform::testing::pumpUntilIdle();
    return platform::testing::windowPixels(hwnd());
}

void PanelTest::expectMatchesReference(const std::string& name) const {
    const platform::testing::tPixels actual = pixels();
    const std::filesystem::path reference = referenceFolder() / (name + ".png");
    // In update mode the current picture becomes the reference, and nothing is compared.
    if (std::getenv("ZT_UPDATE_REFERENCES")) {
        std::filesystem::create_directories(referenceFolder());
        ASSERT_TRUE(writePng(reference, actual));
        return;
    }
    platform::testing::tPixels expected;
    ASSERT_TRUE(readPng(reference, expected)) << reference;
    platform::testing::tPixels difference;
    const int worst = compareWithin(actual, expected, 2, difference);
    // A result of 2 or less is a match. A size mismatch returns 255 and so always fails, with both
    // sizes named in the message.
    if (worst <= 2) return;
    const std::filesystem::path out = testOutputFolder("controlpanel-pictures");
    writePng(out / (name + ".actual.png"), actual);
    writePng(out / (name + ".difference.png"), difference);
    ADD_FAILURE() << name << ": the window differs from its reference by up to " << worst << " per channel ("
                  << expected.width << "x" << expected.height << " expected, " << actual.width << "x"
                  << actual.height << " shown); see " << out;
}

long long PanelTest::driverValue(const char16_t* name) const {
    if (!device || !device->isOpen()) return -1;
    const QV::Halbus2::USBDeviceInfo& info = device->getDeviceInfo();
    char ids[32];
    // The ids are written as four uppercase hex digits each, so vendor 0x1A2B with product 0xC
    // gives "VID_1A2B&PID_000C". That is 17 characters, which fit the 32-byte buffer.
    std::snprintf(ids, sizeof ids, "VID_%04X&PID_%04X", info.vendorId, info.productId);
    std::u16string path = u"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e96c-e325-11ce-bfc1-08002be10318}\\";
    for (const char* c = ids; *c; ++c) path += static_cast<char16_t>(*c);
    path += u"#" + info.serialNumber;
    const auto value = platform::RegistryStore::instance().queryValue(platform::RegistryHive::LocalMachine, path, name);
    // The value counts only when it holds exactly 4 bytes, which are read in host byte order. A
    // missing value or any other length gives -1.
    if (!value || value->data.size() != 4) return -1;
    std::uint32_t number = 0;
    std::memcpy(&number, value->data.data(), 4);
    return number;
}

}  // namespace cpltest
