// Widget dialogs over the dialog manager of the window-manager stand-in: the size taken from the
// content, the content child window filling the client area and following its size, and a
// dialog deleted while it runs.
#include "TesselFixture.h"

#include "QV/Tessel/Dialog.h"
#include "QV/UIA/AppModule.h"
#include "QV/UIA/Application.h"
#include "QV/UIA/Init.h"

#include <windows.h>

#include "platform/Clock.h"
#include "platform/testing.h"

namespace tessel_test {
namespace {

namespace pt = platform::testing;

// Runs a check once the dialog and its content exist, then ends or deletes the dialog.
class ProbeDialog : public Tessel::Dialog {
public:
    // The base handles the event first, so the window and its content exist before onCreated looks
    // at them.
    bool handleEvent(int event, void* data, std::intptr_t extra) override {
        const bool handled = Tessel::Dialog::handleEvent(event, data, extra);
        if (event == +UIA::eEvent::WindowCreated && onCreated) {
            const auto created = onCreated;  // it may delete this dialog
            created(*this);
        }
        // Only the saved local result is returned; no member is touched after the callback, which
        // may have deleted this dialog.
        return handled;
    }
    std::function<void(ProbeDialog&)> onCreated;
};

class DialogTest : public TesselTest {
protected:
    // Just enough of an application module for setApplication: initialize succeeds and terminate
    // does nothing.
    class Module : public UIA::AppModule {
    public:
        bool initialize() override { return true; }
        void terminate(bool) override {}
    };

    void SetUp() override {
        // The clock is stepped and the user state reset before the base fixture and the module
        // start; TearDown undoes these steps in reverse order.
        platform::Clock::setMode(platform::ClockMode::Stepped);
        pt::resetUser();
        TesselTest::SetUp();
        UIA::startModule(reinterpret_cast<HINSTANCE>(GetModuleHandleW(nullptr)));
        ASSERT_TRUE(UIA::initModule());
        ASSERT_TRUE(module.setApplication(new UIA::Application));
        ASSERT_TRUE(Init_UIA(UIA::kVersion, UIA::kBuild));
        // A visible top-level window of 600 x 400 is created for each test.
        owner = CreateWindowExW(0, u"STATIC", u"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 600, 400, nullptr,
                                nullptr, nullptr, nullptr);
    }
    void TearDown() override {
        module.deleteApplication();
        TesselTest::TearDown();
        Deinit_UIA();
        pt::resetUser();
        platform::Clock::setMode(platform::ClockMode::Real);
    }
    // The client rectangle starts at 0, 0, so its right and bottom give the size; the subtraction
    // keeps the result correct either way.
    static tSize clientOf(HWND window) {
        RECT r{};
        GetClientRect(window, &r);
        return {r.right - r.left, r.bottom - r.top};
    }
    // What the content looked like when the dialog had been created.
    struct tSeen {
        HWND dialog = nullptr;
        HWND content = nullptr;
        tSize dialogClient;
        tSize contentClient;
        tSize paneSize;
        LONG_PTR style = 0;
        LONG_PTR exStyle = 0;
        HWND focus = nullptr;
        HWND parent = nullptr;
    };
    // Everything is read while the dialog is still alive, because once runModal returns its
    // windows are destroyed.
    static tSeen look(ProbeDialog& d) {
        tSeen seen;
        seen.dialog = d.getHandle();
        seen.content = d.getContent().getHandle();
        seen.dialogClient = clientOf(seen.dialog);
        seen.contentClient = clientOf(seen.content);
        seen.paneSize = d.getContent().Pane::getSize();
        seen.style = GetWindowLongPtrW(seen.content, GWL_STYLE);
        seen.exStyle = GetWindowLongPtrW(seen.content, GWL_EXSTYLE);
        seen.focus = GetFocus();
        seen.parent = GetParent(seen.content);
        return seen;
    }
    // A content root of the size (a widget keeps the size its pane's root takes).
    static TestWidget* rootOf(tSize size) {
        auto* root = new TestWidget;
        // Equal minimum and maximum sizes fix the root at the given size.
        root->setMinSize(size);
        root->setMaxSize(size);
        return root;
    }

    Module module;
    HWND owner = nullptr;
};

TEST_F(DialogTest, TheDialogTakesTheContentSizeAndTheContentFillsIt) {
    // Each case: the content root's size, the size in the parameters (none when 0 x 0 and
    // flagless), and the client size the dialog gets.
    const struct {
        tSize root;
        std::uint32_t flags;
        tSize given;
        tSize client;
    } cases[] = {
        {{250, 60}, 0, {}, {250, 60}},
        {{250, 0}, 0, {}, {250, 100}},  // a height of 0 takes the default
        {{0, 0}, 0, {}, {400, 100}},
        {{250, 60}, UIA::WindowParams::Size | UIA::WindowParams::ClientSize, {320, 200}, {320, 200}},
        {{250, 60}, UIA::WindowParams::Size | UIA::WindowParams::ClientSize, {0, 0}, {400, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.root.width) + " x " + std::to_string(c.root.height));
        ProbeDialog dialog;
        dialog.setContent(rootOf(c.root), u"root", true);
        tSeen seen;
        dialog.onCreated = [&seen](ProbeDialog& d) {
            seen = look(d);
            // Ending the modal loop inside onCreated makes runModal return right after creation.
            d.endModal();
        };
        UIA::WindowParams params;
        params.flags = c.flags;
        // With the origin at 0, 0 the right and bottom of the rectangle are the given width and
        // height.
        params.rect = GP::Rect{0, 0, c.given.width, c.given.height};
        params.setTitle(u"Probe");
        ASSERT_TRUE(dialog.runModal(params));
        EXPECT_EQ(seen.dialogClient.width, c.client.width);
        EXPECT_EQ(seen.dialogClient.height, c.client.height);
        EXPECT_EQ(seen.contentClient.width, c.client.width) << "the content fills the client area";
        EXPECT_EQ(seen.contentClient.height, c.client.height);
        EXPECT_EQ(seen.paneSize.width, c.client.width);
        EXPECT_EQ(seen.paneSize.height, c.client.height);
        EXPECT_EQ(seen.parent, seen.dialog);
        EXPECT_EQ(seen.style, 0x50010000) << "child, visible, tab stop";
        EXPECT_EQ(seen.exStyle, 0x10000) << "control parent";
        EXPECT_EQ(seen.focus, seen.content);
        EXPECT_FALSE(IsWindow(seen.content)) << "gone with the dialog";
    }
}

TEST_F(DialogTest, AChildWindowFillsItsParentUnlessGivenBothSizeAndPosition) {
    UIA::StandaloneWindow top;
    UIA::WindowParams topParams;
    // The parent's client area is 240 x 120, the rectangle every filling child is expected to
    // take.
    topParams.flags = UIA::WindowParams::Size | UIA::WindowParams::ClientSize;
    topParams.rect = GP::Rect{0, 0, 240, 120};
    top.create(topParams);
    const struct {
        std::uint32_t flags;
        GP::Rect rect;
        GP::Rect expected;  // in the parent's client area
    } cases[] = {
        {0, {5, 5, 50, 50}, {0, 0, 240, 120}},
        {UIA::WindowParams::Size, {5, 5, 50, 50}, {0, 0, 240, 120}},
        {UIA::WindowParams::Size | UIA::WindowParams::Position, {5, 6, 50, 50}, {5, 6, 50, 50}},
    };
    for (const auto& c : cases) {
        UIA::ChildWindow child;
        UIA::WindowParams params;
        params.flags = c.flags | UIA::WindowParams::Parent;
        params.parent = &top;
        params.rect = c.rect;
        child.create(params);
        ASSERT_NE(child.getHandle(), nullptr);
        RECT r{};
        GetWindowRect(child.getHandle(), &r);
        POINT origin{0, 0};
        ClientToScreen(top.getHandle(), &origin);
        // The child's screen rectangle is moved into the parent's client coordinates by
        // subtracting the client origin that ClientToScreen returned.
        EXPECT_EQ((GP::Rect{r.left - origin.x, r.top - origin.y, r.right - origin.x, r.bottom - origin.y}), c.expected)
            << c.flags;
        EXPECT_EQ(GetParent(child.getHandle()), top.getHandle());
        // Each child is destroyed before the next case makes a new one in the same parent.
        child.destroyWindow();
    }
    top.destroyWindow();
}

TEST_F(DialogTest, TheContentFollowsTheDialogsSize) {
    ProbeDialog dialog;
    // This root sets no minimum or maximum size, so the pane is free to resize it along with the
    // content.
    TestWidget* root = new TestWidget;
    dialog.setContent(root, u"root", true);
    tSeen seen;
    tSize rootSize;
    dialog.onCreated = [&](ProbeDialog& d) {
        // The dialog's client width becomes 300, and the content window and its pane root follow
        // to 300 x 150.
        d.UIA::WindowBase::setSize({300, 150}, true);
        seen = look(d);
        rootSize = d.getContent().getRootWidget()->getSize();
        d.endModal();
    };
    UIA::WindowParams params;
    ASSERT_TRUE(dialog.runModal(params));
    EXPECT_EQ(seen.dialogClient.width, 300);
    EXPECT_EQ(seen.contentClient.width, 300);
    EXPECT_EQ(seen.contentClient.height, 150);
    EXPECT_EQ(rootSize.width, 300) << "the pane resized its root";
    EXPECT_EQ(rootSize.height, 150);
}

TEST_F(DialogTest, ADialogDeletedWhileItRunsTakesItsContentWindowFirst) {
    // The dialog is allocated on the heap because the callback deletes it while runModal is still
    // running.
    auto* dialog = new ProbeDialog;
    dialog->setContent(rootOf({100, 50}), u"root", true);
    HWND content = nullptr;
    HWND window = nullptr;
    dialog->onCreated = [&](ProbeDialog& d) {
        content = d.getContent().getHandle();
        window = d.getHandle();
        delete &d;
    };
    UIA::WindowParams params;
    // runModal still reports success even though the dialog was deleted during its run.
    EXPECT_TRUE(dialog->runModal(params));
    EXPECT_NE(content, nullptr);
    EXPECT_FALSE(IsWindow(content));
    EXPECT_FALSE(IsWindow(window));
    // Pumping drains the messages left over from the destroyed windows before TearDown.
    pt::pumpUntilIdle();
}

}  // namespace
}  // namespace tessel_test
